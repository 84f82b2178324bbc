// Defines the class and interface ids that companions/framewell.h declares.
#include <initguid.h>

#include "companions/framewell.h"
