// Defines the class and interface ids that contracts/framewell.h declares.
#include <initguid.h>

#include "framewell.h"
