// The 64-bit library's exports and five operations: the same names, ordinals
// and results as the 32-bit library's, each served through the helper
// process.
#include <windows.h>

#include <cstring>

#include "shared_log_texts.h"
#include "norvane.h"
#include "bridge/x64/bridge_log.h"
#include "bridge/x64/bridge_session.h"
#include "pellmark.h"
#include "session_held.h"

static_assert(sizeof(EncoderOps) == 5 * sizeof(void*), "five operations, pointer-sized in either width");

namespace {

BridgeSession session(TheHelperLink());

int32_t BridgeInit(void** tokenOut, const EncoderParams* hostParams) { return session.Init(tokenOut, hostParams); }
int32_t BridgeEncode(void*, void*, const uint8_t* buffer, uint32_t bufferLength) {
  return session.Encode(buffer, bufferLength);
}
int32_t BridgeGetEncodedFrame(void*, uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  return session.GetEncodedFrame(buffer, length, hasHeader);
}
int32_t BridgeGetSpsPps(void*, uint8_t* buffer, uint32_t* length) { return session.GetSpsPps(buffer, length); }
int32_t BridgeClose() { return session.Close(); }

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }

// Answered here: filling the table needs no helper.
extern "C" int32_t NORVCreateEncoder(EncoderOps* ops) {
  if (ops == nullptr) {
    BridgeLog(kLogError, shared_text::kNullOpsTable, static_cast<int32_t>(std::strlen(shared_text::kNullOpsTable)));
    return NORV_FAILED;
  }
  ops->init = BridgeInit;
  ops->encode = BridgeEncode;
  ops->getEncodedFrame = BridgeGetEncodedFrame;
  ops->getSpsPps = BridgeGetSpsPps;
  ops->close = BridgeClose;
  return NORV_OK;
}

extern "C" int32_t NORVIsOK() { return session.IsOk(); }

extern "C" int32_t NORVSessionHeld() { return session.Held(); }
