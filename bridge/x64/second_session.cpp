#include "bridge/x64/second_session.h"

#include <algorithm>
#include <cstring>

#include "bridge/x64/bridge_log.h"
#include "bridge/x64/bridge_log_texts.h"
#include "sized_record.h"
#include "common/streaming_copy.h"
#include "pellmark.h"
#include "raw_frame.h"

using bridge::Call;

namespace {

constexpr char kOpenName[] = "open";
constexpr char kEncodeName[] = "encode";
constexpr char kReceiveName[] = "receive";
constexpr char kSetsName[] = "getParameterSets";
constexpr char kFactsName[] = "getSessionFacts";
constexpr char kCloseName[] = "close";

}  // namespace

int32_t SecondSession::OpenInHelper(HelperLink& link, const EncoderParams* params, const NorvOpenOptions* options,
                                    bool sessionOut, uint64_t& helperHandle) {
  helperHandle = 0;
  // A helper that ended between calls took its sessions with it; each says
  // so at its next call. This opening starts a new one.
  if (link.HelperEnded()) link.LoseHelper();
  if (!link.Serving(kOpenName)) return NORV_FAILED;
  link.SendHostEnvironment();
  bridge::CommandBlock& b = link.block();
  b.pointerFlags = (sessionOut ? 0 : bridge::kSessionNull) | (params ? 0 : bridge::kParamsNull) |
                   (options ? 0 : bridge::kOptionsNull);
  b.params = params ? *params : EncoderParams{};
  if (options) sized_record::CarryIn(*options, b.options);
  b.session = 0;
  if (!link.Ask(Call::kOpen2, kOpenName)) return NORV_FAILED;
  const int32_t result = link.block().result;
  if (result != NORV_OK) return result;
  const uint64_t opened = link.block().session;
  // The library takes no frame that no section here could carry; a session
  // without its sections could not take one: closed again.
  const int64_t frameBytes = RawFrameBytes(params->w, params->h);
  if (!RawFrameFits(frameBytes) || !link.FitSections(static_cast<uint32_t>(frameBytes), kOpenName)) {
    link.block().session = opened;
    if (link.Ask(Call::kClose2, kCloseName)) link.AfterClose();
    return NORV_FAILED;
  }
  helperHandle = opened;
  return NORV_OK;
}

bridge::CommandBlock* SecondSession::Block(const char* call) {
  if (Lost()) {
    BridgeLogFormat(kLogError, bridge_text::kHelperGoneFormat, call);
    return nullptr;
  }
  bridge::CommandBlock& b = link_.block();
  b.session = helperHandle_;
  return &b;
}

// The frame's one copy on this side, into the input section; the library
// converts NV12 and YV12 in its own copy into its channel.
int32_t SecondSession::Encode(const uint8_t* frame, uint32_t length, int64_t hostTime) {
  bridge::CommandBlock* b = Block(kEncodeName);
  if (!b) return NORV_FAILED;
  FrameSection& input = link_.input();
  // A frame longer than the section is longer than the session's: the
  // library refuses it by its length.
  if (frame && length <= input.capacity()) CopyToShared(input.data(), frame, length);
  b->pointerFlags = frame ? 0 : bridge::kBufferNull;
  b->length = length;
  b->hostTime = hostTime;
  b->frameInSlot = 0;
  if (!link_.Ask(Call::kEncode2, kEncodeName)) return NORV_FAILED;
  return link_.block().result;
}

int32_t SecondSession::Receive(uint8_t* buffer, uint32_t capacity, NorvFrameFacts* facts) {
  for (bool grown = false;; grown = true) {
    bridge::CommandBlock* b = Block(kReceiveName);
    if (!b) return NORV_FAILED;
    b->pointerFlags = (buffer ? 0 : bridge::kBufferNull) | (facts ? 0 : bridge::kFactsNull);
    b->capacity = capacity;
    if (facts) sized_record::CarryIn(*facts, b->frameFacts);
    if (!link_.Ask(Call::kReceive2, kReceiveName)) return NORV_FAILED;
    const bridge::CommandBlock& answer = link_.block();
    const uint32_t needed = answer.frameFacts.length;
    // Too large for the section but not for the host: a larger section, once.
    if (answer.result == NORV_BUFFER_TOO_SMALL && buffer && facts && needed <= capacity) {
      if (!grown && needed > link_.output().capacity() && link_.GrowOutput(needed, kReceiveName)) continue;
      link_.LogNotCarried(needed, kReceiveName);
      return NORV_FAILED;
    }
    if (answer.result == NORV_OK && buffer && facts && needed <= capacity)
      std::memcpy(buffer, link_.output().data(), needed);
    if (facts) sized_record::CarryOut(answer.frameFacts, *facts);
    return answer.result;
  }
}

int32_t SecondSession::GetParameterSets(int32_t kind, uint8_t* buffer, uint32_t capacity, uint32_t* length) {
  for (bool grown = false;; grown = true) {
    bridge::CommandBlock* b = Block(kSetsName);
    if (!b) {
      if (length) *length = 0;
      return NORV_FAILED;
    }
    b->pointerFlags = (buffer ? 0 : bridge::kBufferNull) | (length ? 0 : bridge::kLengthNull);
    b->kind = kind;
    b->capacity = capacity;
    b->length = length ? *length : 0;
    if (!link_.Ask(Call::kGetParameterSets2, kSetsName)) {
      if (length) *length = 0;
      return NORV_FAILED;
    }
    const bridge::CommandBlock& answer = link_.block();
    const uint32_t offered = std::min(capacity, link_.output().capacity());
    if (answer.result == NORV_BUFFER_TOO_SMALL && buffer && answer.length > offered && answer.length <= capacity) {
      if (!grown && link_.GrowOutput(answer.length, kSetsName)) continue;
      link_.LogNotCarried(answer.length, kSetsName);
      if (length) *length = 0;
      return NORV_FAILED;
    }
    if (answer.result == NORV_OK && buffer && answer.length <= offered)
      std::memcpy(buffer, link_.output().data(), answer.length);
    if (length) *length = answer.length;
    return answer.result;
  }
}

int32_t SecondSession::GetSessionFacts(NorvSessionFacts* facts) {
  bridge::CommandBlock* b = Block(kFactsName);
  if (!b) return NORV_FAILED;
  b->pointerFlags = facts ? 0 : bridge::kFactsNull;
  if (facts) sized_record::CarryIn(*facts, b->sessionFacts);
  if (!link_.Ask(Call::kGetSessionFacts2, kFactsName)) return NORV_FAILED;
  const bridge::CommandBlock& answer = link_.block();
  if (facts) sized_record::CarryOut(answer.sessionFacts, *facts);
  return answer.result;
}

// A session lost with its helper is closed here: what it had not delivered
// went with the helper, which is what NORV_LOST says (closed all the same).
int32_t SecondSession::Close(bool& closed) {
  closed = true;
  if (Lost()) {
    BridgeLog(kLogError, bridge_text::kSecondSessionLost,
              static_cast<int32_t>(sizeof bridge_text::kSecondSessionLost - 1));
    return NORV_LOST;
  }
  link_.block().session = helperHandle_;
  // A helper that goes during the close takes the session with it; the link
  // has named it.
  if (!link_.Ask(Call::kClose2, kCloseName)) return NORV_LOST;
  const int32_t result = link_.block().result;
  closed = result != NORV_FAILED;
  link_.AfterClose();
  return result;
}
