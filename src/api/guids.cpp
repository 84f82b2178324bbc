// Defines the class and interface ids that the library's headers declare.
#include <initguid.h>

#include "framewell.h"
