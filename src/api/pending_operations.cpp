// Placeholder operations until session opening, encoding and retrieval land.
#include "api/operations.h"

extern "C" {
int32_t NORVInit(void**, const EncoderParams*) { return 1; }
int32_t NORVEncode(void*, void*, const uint8_t*, uint32_t) { return 1; }
int32_t NORVGetEncodedFrame(void*, uint8_t*, uint32_t* length, int32_t*) {
  if (length) *length = 0;
  return 0;
}
int32_t NORVGetSPSPPS(void*, uint8_t*, uint32_t* length) {
  if (length) *length = 0;
  return 0;
}
int32_t NORVClose() { return 0; }
}
