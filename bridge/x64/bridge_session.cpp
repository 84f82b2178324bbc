#include "bridge/x64/bridge_session.h"

#include <algorithm>
#include <cstring>

#include "shared_log_texts.h"
#include "bridge/x64/bridge_log.h"
#include "bridge/x64/bridge_log_texts.h"
#include "common/streaming_copy.h"
#include "pellmark.h"
#include "raw_frame.h"

using bridge::Call;

namespace {

constexpr char kIsOkName[] = "NORVIsOK";
constexpr char kInitName[] = "NORVInit";
constexpr char kEncodeName[] = "NORVEncode";
constexpr char kGetFrameName[] = "NORVGetEncodedFrame";
constexpr char kGetSpsPpsName[] = "NORVGetSPSPPS";
constexpr char kCloseName[] = "NORVClose";

}  // namespace

HelperProcess* BridgeSession::Serving(const char* call) {
  if (Lost()) {
    BridgeLogFormat(kLogError, bridge_text::kHelperGoneFormat, call);
    return nullptr;
  }
  return link_.Serving(call);
}

bool BridgeSession::Ask(Call call, const char* name) {
  // The library's section must not outlive its session here: the next
  // opening would find its name taken.
  if (call == Call::kInit || call == Call::kClose) librarySlots_.Forget();
  if (link_.Ask(call, name)) return true;
  librarySlots_.Forget();
  return false;
}

int32_t BridgeSession::NotCarried(uint32_t needed, uint32_t* length, const char* call) {
  link_.LogNotCarried(needed, call);
  *length = 0;
  return NORV_FAILED;
}

void BridgeSession::ReleaseSession() {
  librarySlots_.Forget();
  token_.reset();
  bound_ = false;
  held_ = false;
  frameBytes_ = 0;
}

int32_t BridgeSession::Held() {
  CriticalSectionLock hold(link_.lock());
  return held_ ? 1 : 0;
}

int32_t BridgeSession::IsOk() {
  CriticalSectionLock hold(link_.lock());
  if (!Serving(kIsOkName)) return NORV_FAILED;
  link_.SendHostEnvironment();
  link_.block().pointerFlags = 0;
  if (!Ask(Call::kIsOk, kIsOkName)) return NORV_FAILED;
  return link_.block().result;
}

int32_t BridgeSession::Init(void** tokenOut, const EncoderParams* params) {
  CriticalSectionLock hold(link_.lock());
  // A new opening after a lost helper starts afresh. One that ended between
  // calls took a session with it that no call has answered for yet.
  if (link_.HelperEnded()) {
    if (bound_ && !Lost() && token_)
      BridgeLogFormat(kLogError, bridge_text::kOpenSessionEndedFormat,
                      static_cast<unsigned long>(link_.HelperExitCode()));
    link_.LoseHelper();
  }
  if (Lost()) ReleaseSession();
  if (!Serving(kInitName)) return NORV_FAILED;
  link_.SendHostEnvironment();
  bridge::CommandBlock& b = link_.block();
  b.pointerFlags = (tokenOut ? 0 : bridge::kTokenNull) | (params ? 0 : bridge::kParamsNull);
  b.params = params ? *params : EncoderParams{};
  b.tokenIssued = 0;
  // A helper lost during the opening takes with it what the opening made.
  const bool wasBound = bound_;
  if (!bound_) {
    bound_ = true;
    epoch_ = link_.epoch();
  }
  if (!Ask(Call::kInit, kInitName)) return NORV_FAILED;
  const int32_t result = link_.block().result;
  // The helper's token is a 32-bit address of no use here: the host gets a
  // fresh block of its own, as the library would give it.
  if (link_.block().tokenIssued && tokenOut) {
    token_.reset(new uint8_t(0));
    *tokenOut = token_.get();
  }
  // The sections follow the session that opened: a refused opening leaves
  // the session that is open, and its sections, as they were.
  if (result != NORV_OK) {
    bound_ = wasBound;
    return result;
  }
  // The library refuses the frames no section here could carry: a session it
  // opened all the same (a library of another limit) is refused with its line.
  const int64_t frameBytes = params ? RawFrameBytes(params->w, params->h) : 0;
  if (params && !RawFrameFits(frameBytes)) {
    BridgeLogFormat(kLogError, shared_text::kFrameTooLargeFormat, params->w, params->h,
                    static_cast<long long>(frameBytes), static_cast<long>(NORV_MAX_FRAME_BYTES));
  }
  if (params == nullptr || !RawFrameFits(frameBytes) ||
      !link_.FitSections(static_cast<uint32_t>(frameBytes), kInitName)) {
    // A session without its sections could not take a frame: closed again
    // (a helper lost on the way is recorded by Ask), its token with it.
    if (Ask(Call::kClose, kCloseName)) link_.AfterClose();
    ReleaseSession();
    if (tokenOut) *tokenOut = nullptr;
    return NORV_FAILED;
  }
  held_ = true;
  frameBytes_ = static_cast<uint32_t>(frameBytes);
  return NORV_OK;
}

// The frame's one copy, as a 32-bit host's library makes it: into the slot
// of the library's next frame when that is free, which the library then
// hands over as it is; else into the input section, from which the library
// copies it into its channel once its slot is free. Streaming stores, since
// the helper's cores read it next.
int32_t BridgeSession::Encode(const uint8_t* buffer, uint32_t length) {
  CriticalSectionLock hold(link_.lock());
  if (!Serving(kEncodeName)) return NORV_FAILED;
  bridge::CommandBlock& b = link_.block();
  b.frameInSlot = 0;
  FrameSection& input = link_.input();
  if (buffer && length <= input.capacity()) {
    // A slot holds one of this session's frames; the input section may be
    // larger, for another session's.
    const LibrarySlots::Slot slot = held_ && length > 0 && length <= frameBytes_
                                        ? librarySlots_.NextFreeSlot(link_.HelperId(), frameBytes_)
                                        : LibrarySlots::Slot{};
    CopyToShared(slot.here ? slot.here : input.data(), buffer, length);
    b.frameInSlot = slot.there;
  }
  b.pointerFlags = buffer ? 0 : bridge::kBufferNull;
  b.length = length;
  if (!Ask(Call::kEncode, kEncodeName)) return NORV_FAILED;
  librarySlots_.Missed();
  return link_.block().result;
}

int32_t BridgeSession::GetEncodedFrame(uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  CriticalSectionLock hold(link_.lock());
  if (!Serving(kGetFrameName)) {
    // A host that collects until nothing comes stops here.
    if (length) *length = 0;
    return NORV_FAILED;
  }
  for (bool grown = false;; grown = true) {
    bridge::CommandBlock& b = link_.block();
    b.pointerFlags = (buffer ? 0 : bridge::kBufferNull) | (length ? 0 : bridge::kLengthNull) |
                     (hasHeader ? 0 : bridge::kHeaderNull);
    b.length = length ? *length : 0;
    b.hasHeader = hasHeader ? *hasHeader : 0;
    if (!Ask(Call::kGetEncodedFrame, kGetFrameName)) {
      if (length) *length = 0;
      return NORV_FAILED;
    }
    const bridge::CommandBlock& answer = link_.block();
    // Too large for the section but not for the host: a larger section, once.
    // Answered "too small" with a length the host's buffer holds, a host
    // would call again for ever.
    if (answer.result == NORV_BUFFER_TOO_SMALL && buffer && length && answer.length <= *length) {
      if (!grown && answer.length > link_.output().capacity() && link_.GrowOutput(answer.length, kGetFrameName))
        continue;
      return NotCarried(answer.length, length, kGetFrameName);
    }
    if (answer.result == NORV_OK && buffer && length && answer.length > 0)
      std::memcpy(buffer, link_.output().data(), answer.length);
    if (length) *length = answer.length;
    if (hasHeader) *hasHeader = answer.hasHeader;
    return answer.result;
  }
}

int32_t BridgeSession::GetSpsPps(uint8_t* buffer, uint32_t* length) {
  CriticalSectionLock hold(link_.lock());
  if (!Serving(kGetSpsPpsName)) {
    if (length) *length = 0;
    return NORV_FAILED;
  }
  for (bool grown = false;; grown = true) {
    bridge::CommandBlock& b = link_.block();
    b.pointerFlags = (buffer ? 0 : bridge::kBufferNull) | (length ? 0 : bridge::kLengthNull);
    b.length = length ? *length : 0;
    if (!Ask(Call::kGetSpsPps, kGetSpsPpsName)) {
      if (length) *length = 0;
      return NORV_FAILED;
    }
    const bridge::CommandBlock& answer = link_.block();
    if (!buffer || !length) {
      if (length) *length = answer.length;
      return answer.result;
    }
    const uint32_t offered = std::min(*length, link_.output().capacity());
    if (answer.length > offered && answer.length <= *length) {
      if (!grown && link_.GrowOutput(answer.length, kGetSpsPpsName)) continue;
      return NotCarried(answer.length, length, kGetSpsPpsName);
    }
    // The library copies only what fits what it was offered.
    if (answer.length <= offered) std::memcpy(buffer, link_.output().data(), answer.length);
    *length = answer.length;
    return answer.result;
  }
}

int32_t BridgeSession::Close() {
  CriticalSectionLock hold(link_.lock());
  if (Lost()) {
    ReleaseSession();
    BridgeLog(kLogError, bridge_text::kSessionLost, static_cast<int32_t>(sizeof bridge_text::kSessionLost - 1));
    return NORV_FAILED;
  }
  // No helper, no session: nothing to close.
  if (!link_.running()) {
    ReleaseSession();
    return NORV_OK;
  }
  // A helper that goes during the close takes the session with it; Ask has
  // named it.
  if (!Ask(Call::kClose, kCloseName)) {
    ReleaseSession();
    return NORV_FAILED;
  }
  // The session goes when the library's went: NORV_FAILED after lost frames
  // closed it all the same; a graph that did not stop leaves it open, with
  // its token and sections, for the host to collect and close again.
  const bridge::CommandBlock& answer = link_.block();
  const int32_t result = answer.result;
  if (!answer.sessionOpen) ReleaseSession();
  link_.AfterClose();
  return result;
}
