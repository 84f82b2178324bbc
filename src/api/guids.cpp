// Defines the class and interface ids that the library's headers declare.
#include <initguid.h>

#include "api/encoder_filter_id.h"
#include "companions/framewell.h"
