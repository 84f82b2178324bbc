// Defines the encoder filter's class id that api/encoder_filter_id.h declares.
#include <initguid.h>

#include "api/encoder_filter_id.h"
