// The second interface's calls as the helper serves them: the session by the
// handle value the block carries, the frames and units through the same
// sections as the default session's, the sized records in the block as the
// host sized them.
#include <windows.h>

#include "bridge/helper/call_server.h"
#include "bridge/helper/helper_log_texts.h"
#include "bridge/helper/host_environment.h"
#include "pellmark.h"

NorvSession* CallServer::Session() const {
  return reinterpret_cast<NorvSession*>(static_cast<uintptr_t>(block_.session));
}

int32_t CallServer::Open2() {
  ApplyHostEnvironment(block_.hostText, block_.hostTextUnits);
  block_.session = 0;
  if (ops2_.open == nullptr) {
    if (log_ != nullptr)
      log_(kLogError, helper_text::kNoSecondInterface,
           static_cast<int32_t>(sizeof helper_text::kNoSecondInterface - 1));
    return NORV_FAILED;
  }
  const uint32_t flags = block_.pointerFlags;
  NorvSession* session = nullptr;
  const EncoderParams params = block_.params;
  const int32_t result =
      ops2_.open((flags & bridge::kSessionNull) ? nullptr : &session, (flags & bridge::kParamsNull) ? nullptr : &params,
                 (flags & bridge::kOptionsNull) ? nullptr : &block_.options);
  if (result == NORV_OK && session != nullptr) {
    block_.session = reinterpret_cast<uintptr_t>(session);
    ++openSessions_;
  }
  return result;
}

int32_t CallServer::Encode2() {
  if (block_.pointerFlags & bridge::kBufferNull)
    return ops2_.encode(Session(), nullptr, block_.length, block_.hostTime);
  int32_t refusal = NORV_FAILED;
  const uint8_t* frame = InputFrame("encode", refusal);
  return frame ? ops2_.encode(Session(), frame, block_.length, block_.hostTime) : refusal;
}

int32_t CallServer::Receive2() {
  uint32_t capacity = block_.capacity;
  uint8_t* buffer = OutputBuffer(capacity);
  NorvFrameFacts* facts = (block_.pointerFlags & bridge::kFactsNull) ? nullptr : &block_.frameFacts;
  return ops2_.receive(Session(), buffer, capacity, facts);
}

int32_t CallServer::GetParameterSets2() {
  uint32_t capacity = block_.capacity;
  uint8_t* buffer = OutputBuffer(capacity);
  uint32_t length = block_.length;
  const int32_t result = ops2_.getParameterSets(Session(), block_.kind, buffer, capacity,
                                                (block_.pointerFlags & bridge::kLengthNull) ? nullptr : &length);
  block_.length = length;
  return result;
}

int32_t CallServer::GetSessionFacts2() {
  NorvSessionFacts* facts = (block_.pointerFlags & bridge::kFactsNull) ? nullptr : &block_.sessionFacts;
  return ops2_.getSessionFacts(Session(), facts);
}

// NORV_FAILED leaves the session open (its graph did not stop); NORV_OK and
// NORV_LOST closed it.
int32_t CallServer::Close2() {
  const int32_t result = ops2_.close(Session());
  if ((result == NORV_OK || result == NORV_LOST) && openSessions_ > 0) --openSessions_;
  return result;
}
