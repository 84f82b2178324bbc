// The library's exports and its entry point.
#include <windows.h>

#include "api/api_log_texts.h"
#include "stream/log_line.h"
#include "api/operations.h"
#include "api/default_session.h"
#include "session_held.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

extern "C" int32_t NORVCreateEncoder(EncoderOps* ops) {
  if (ops == nullptr) {
    LogLine(kLogError, api_text::kNullOpsTable);
    return NORV_FAILED;
  }
  ops->init = NORVInit;
  ops->encode = NORVEncode;
  ops->getEncodedFrame = NORVGetEncodedFrame;
  ops->getSpsPps = NORVGetSPSPPS;
  ops->close = NORVClose;
  return NORV_OK;
}

// The session's frame channel is held from the opening until the close that
// releases what the opening acquired.
extern "C" int32_t NORVSessionHeld() { return DefaultRecord().frameMapping != nullptr ? 1 : 0; }
