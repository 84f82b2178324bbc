/* A host's use of norvane.h that every C and C++ standard must compile
   without a warning: each function type called through the table. */
#include "norvane.h"

int32_t drive(const EncoderOps* ops, NorvCreateEncoderFn create, NorvIsOkFn isOk) {
  EncoderOps filled;
  EncoderParams params = {640, 360, 1, 25, 1, 1, 2000000, 4000000, 0, 12, NORV_FLAG_GLOBAL_HEADER};
  void* token = 0;
  uint8_t buffer[16];
  uint32_t length = sizeof buffer;
  int32_t hasHeader = 0;
  int32_t sum = isOk() + create(&filled);
  sum += ops->init(&token, &params);
  sum += ops->encode(token, 0, buffer, length);
  sum += ops->getEncodedFrame(0, buffer, &length, &hasHeader);
  sum += ops->getSpsPps(0, buffer, &length);
  sum += ops->close();
  return sum + NORV_OK + NORV_FAILED + NORV_BUFFER_TOO_SMALL + NORV_FRAME_REFUSED + NORVANE_VERSION_MAJOR +
         NORVANE_VERSION_MINOR + NORVANE_VERSION_PATCH;
}

int32_t link_exports(void) {
  EncoderOps ops;
  return NORVCreateEncoder(&ops) + NORVIsOK();
}
