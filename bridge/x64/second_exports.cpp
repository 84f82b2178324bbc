// The 64-bit library's second interface: NORVCreateEncoder2 fills the table
// here; each operation finds its session among this process's (an unknown or
// closed handle is refused without a call to the helper) and is served
// through the helper that serves every session.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <memory>

#include "norvane.h"
#include "second_table.h"
#include "shared_log_texts.h"
#include "bridge/x64/bridge_log.h"
#include "bridge/x64/helper_link.h"
#include "bridge/x64/second_session.h"
#include "bridge/x64/session_registry.h"
#include "pellmark.h"

namespace {

SessionRegistry<SecondSession>& Sessions() {
  static SessionRegistry<SecondSession> sessions;
  return sessions;
}

// Every operation but open: its session looked up under the link's lock,
// and nothing thrown past the host.
template <typename Operation>
int32_t OnSession(const char* name, NorvSession* handle, Operation operation) {
  try {
    CriticalSectionLock hold(TheHelperLink().lock());
    SecondSession* session = Sessions().Find(handle);
    if (session == nullptr) {
      BridgeLogFormat(kLogError, shared_text::kUnknownSessionFormat, name);
      return NORV_BAD_ARGUMENT;
    }
    return operation(*session);
  } catch (...) {
    return NORV_FAILED;
  }
}

int32_t Open2(NorvSession** handle, const EncoderParams* params, const NorvOpenOptions* options) {
  try {
    HelperLink& link = TheHelperLink();
    CriticalSectionLock hold(link.lock());
    if (handle) *handle = nullptr;
    uint64_t opened = 0;
    const int32_t result = SecondSession::OpenInHelper(link, params, options, handle != nullptr, opened);
    if (result != NORV_OK || handle == nullptr) return result;
    *handle = Sessions().Add(std::make_unique<SecondSession>(link, opened));
    return NORV_OK;
  } catch (...) {
    return NORV_FAILED;
  }
}

int32_t Encode2(NorvSession* handle, const uint8_t* frame, uint32_t length, int64_t hostTime) {
  return OnSession("encode", handle, [&](SecondSession& s) { return s.Encode(frame, length, hostTime); });
}

int32_t Receive2(NorvSession* handle, uint8_t* buffer, uint32_t capacity, NorvFrameFacts* facts) {
  return OnSession("receive", handle, [&](SecondSession& s) { return s.Receive(buffer, capacity, facts); });
}

int32_t GetParameterSets2(NorvSession* handle, int32_t kind, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  return OnSession("getParameterSets", handle,
                   [&](SecondSession& s) { return s.GetParameterSets(kind, buffer, capacity, length); });
}

int32_t GetSessionFacts2(NorvSession* handle, NorvSessionFacts* facts) {
  return OnSession("getSessionFacts", handle, [&](SecondSession& s) { return s.GetSessionFacts(facts); });
}

int32_t Close2(NorvSession* handle) {
  return OnSession("close", handle, [&](SecondSession& s) {
    bool closed = false;
    const int32_t result = s.Close(closed);
    if (closed) Sessions().Remove(handle);
    return result;
  });
}

}  // namespace

// Answered here, as the 32-bit library answers it: filling the table needs
// no helper.
extern "C" int32_t NORVCreateEncoder2(EncoderOps2* ops) {
  EncoderOps2 filled{};
  filled.open = Open2;
  filled.encode = Encode2;
  filled.receive = Receive2;
  filled.getParameterSets = GetParameterSets2;
  filled.getSessionFacts = GetSessionFacts2;
  filled.close = Close2;
  if (!FillSecondTable(ops, filled)) {
    BridgeLog(kLogError, shared_text::kSecondTableRefused,
              static_cast<int32_t>(std::strlen(shared_text::kSecondTableRefused)));
    return NORV_BAD_ARGUMENT;
  }
  return NORV_OK;
}
