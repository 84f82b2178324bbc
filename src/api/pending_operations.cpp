// Placeholder operations until session opening, encoding and retrieval land.
#include "api/operations.h"

extern "C" {
int32_t NORVInit(void**, const EncoderParams*) { return 1; }
int32_t NORVClose() { return 0; }
}
