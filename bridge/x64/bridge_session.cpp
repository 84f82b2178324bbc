#include "bridge/x64/bridge_session.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// Room for an encoded picture beyond the raw frame (the stand-in's lossless
// pictures are a little larger than the frame); larger ones grow the section.
constexpr int64_t kOutputSlack = 1 << 20;

}  // namespace

HelperProcess* BridgeSession::Serving(const char* call) {
  if (lost_) {
    BridgeLogFormat(kLogError, bridge_text::kHelperGoneFormat, call);
    return nullptr;
  }
  if (!helper_) helper_ = HelperProcess::Start(call);
  return helper_.get();
}

bool BridgeSession::Ask(Call call, const char* name) {
  // The library's section must not outlive its session here: the next
  // opening would find its name taken.
  if (call == Call::kInit || call == Call::kClose) librarySlots_.Forget();
  helper_->block().call = static_cast<uint32_t>(call);
  if (helper_->Ask(name) == HelperProcess::Outcome::kAnswered) return true;
  librarySlots_.Forget();
  helper_.reset();
  lost_ = true;
  return false;
}

void BridgeSession::SendHostEnvironment() {
  bridge::CommandBlock& b = helper_->block();
  auto* text = reinterpret_cast<wchar_t*>(b.hostText);
  DWORD dir = GetCurrentDirectoryW(bridge::kHostTextUnits, text);
  if (dir == 0 || dir >= bridge::kHostTextUnits) {
    b.hostTextUnits = 0;
    return;
  }
  uint32_t used = dir + 1;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    const wchar_t* end = block;
    while (*end != 0) end += wcslen(end) + 1;
    const size_t units = static_cast<size_t>(end - block) + 1;
    // An environment too large for the block stays as the helper has it.
    if (used + units <= bridge::kHostTextUnits) {
      std::memcpy(text + used, block, units * sizeof(wchar_t));
      used += static_cast<uint32_t>(units);
    }
    FreeEnvironmentStringsW(block);
  }
  b.hostTextUnits = used;
}

bool BridgeSession::ShareSections(const FrameSection& output, const char* call) {
  uint32_t lent[2] = {0, 0};
  const FrameSection* sections[2] = {&input_, &output};
  for (int i = 0; i < 2; ++i) {
    if (!sections[i]->handle()) continue;
    lent[i] = helper_->Lend(sections[i]->handle());
    if (lent[i] != 0) continue;
    const DWORD error = GetLastError();
    helper_->TakeBack(lent[0]);
    BridgeLogFormat(kLogError, bridge_text::kSectionNotLentFormat, call,
                    static_cast<unsigned long>(sections[i]->capacity()), error);
    return false;
  }
  bridge::CommandBlock& b = helper_->block();
  b.inputSection = lent[0];
  b.inputCapacity = input_.capacity();
  b.outputSection = lent[1];
  b.outputCapacity = output.capacity();
  b.sectionGeneration = ++generation_;
  return true;
}

int32_t BridgeSession::NotCarried(uint32_t needed, uint32_t* length, const char* call) {
  BridgeLogFormat(kLogError, bridge_text::kFrameNotCarriedFormat, call, static_cast<unsigned long>(needed),
                  static_cast<unsigned long>(output_.capacity()));
  *length = 0;
  return NORV_FAILED;
}

// The library refuses the frames no section here could carry: a session it
// opened all the same (a library of another limit) is refused with its line.
bool BridgeSession::MakeSections(const EncoderParams& params, const char* call) {
  input_.Release();
  output_.Release();
  const int64_t frameBytes = RawFrameBytes(params.w, params.h);
  if (!RawFrameFits(frameBytes)) {
    BridgeLogFormat(kLogError, shared_text::kFrameTooLargeFormat, params.w, params.h, static_cast<long long>(frameBytes),
                    static_cast<long>(NORV_MAX_FRAME_BYTES));
    return false;
  }
  const uint32_t frame = static_cast<uint32_t>(frameBytes);
  const uint32_t encoded = static_cast<uint32_t>(std::min<int64_t>(frame + frame / 4 + kOutputSlack, INT32_MAX));
  DWORD error = 0;
  for (auto [section, bytes] : {std::pair{&input_, frame}, std::pair{&output_, encoded}}) {
    if (!section->Create(bytes, error)) {
      BridgeLogFormat(kLogError, bridge_text::kSectionFailedFormat, call, static_cast<unsigned long>(bytes), error);
      input_.Release();
      return false;
    }
  }
  return true;
}

// The section in use stays until the helper has the larger one: it keeps
// writing into it until then.
bool BridgeSession::GrowOutput(uint32_t needed, const char* call) {
  FrameSection larger;
  DWORD error = 0;
  if (!larger.Create(needed, error)) {
    BridgeLogFormat(kLogError, bridge_text::kSectionFailedFormat, call, static_cast<unsigned long>(needed), error);
    return false;
  }
  if (!ShareSections(larger, call)) return false;
  output_ = std::move(larger);
  return true;
}

void BridgeSession::ReleaseSession() {
  librarySlots_.Forget();
  input_.Release();
  output_.Release();
  token_.reset();
}

int32_t BridgeSession::Held() {
  CriticalSectionLock hold(lock_.get());
  return input_.handle() != nullptr ? 1 : 0;
}

int32_t BridgeSession::IsOk() {
  CriticalSectionLock hold(lock_.get());
  if (!Serving(kIsOkName)) return NORV_FAILED;
  SendHostEnvironment();
  helper_->block().pointerFlags = 0;
  if (!Ask(Call::kIsOk, kIsOkName)) return NORV_FAILED;
  return helper_->block().result;
}

int32_t BridgeSession::Init(void** tokenOut, const EncoderParams* params) {
  CriticalSectionLock hold(lock_.get());
  // A new opening after a lost helper starts afresh. One that ended between
  // calls took a session with it that no call has answered for yet.
  if (!lost_ && helper_ && helper_->Ended() && token_) {
    BridgeLogFormat(kLogError, bridge_text::kOpenSessionEndedFormat, static_cast<unsigned long>(helper_->ExitCode()));
  }
  if (lost_ || (helper_ && helper_->Ended())) {
    helper_.reset();
    lost_ = false;
    ReleaseSession();
  }
  if (!Serving(kInitName)) return NORV_FAILED;
  SendHostEnvironment();
  bridge::CommandBlock& b = helper_->block();
  b.pointerFlags = (tokenOut ? 0 : bridge::kTokenNull) | (params ? 0 : bridge::kParamsNull);
  b.params = params ? *params : EncoderParams{};
  b.tokenIssued = 0;
  if (!Ask(Call::kInit, kInitName)) return NORV_FAILED;
  const int32_t result = helper_->block().result;
  // The helper's token is a 32-bit address of no use here: the host gets a
  // fresh block of its own, as the library would give it.
  if (helper_->block().tokenIssued && tokenOut) {
    token_.reset(new uint8_t(0));
    *tokenOut = token_.get();
  }
  // The sections follow the session that opened: a refused opening leaves
  // the session that is open, and its sections, as they were.
  if (result != NORV_OK) return result;
  if (params == nullptr || !MakeSections(*params, kInitName) || !ShareSections(output_, kInitName)) {
    // A session without its sections could not take a frame: closed again
    // (a helper lost on the way is recorded by Ask), its token with it.
    Ask(Call::kClose, kCloseName);
    ReleaseSession();
    if (tokenOut) *tokenOut = nullptr;
    return NORV_FAILED;
  }
  return NORV_OK;
}

// The frame's one copy, as a 32-bit host's library makes it: into the slot
// of the library's next frame when that is free, which the library then
// hands over as it is; else into the input section, from which the library
// copies it into its channel once its slot is free. Streaming stores, since
// the helper's cores read it next.
int32_t BridgeSession::Encode(const uint8_t* buffer, uint32_t length) {
  CriticalSectionLock hold(lock_.get());
  if (!Serving(kEncodeName)) return NORV_FAILED;
  bridge::CommandBlock& b = helper_->block();
  b.frameInSlot = 0;
  if (buffer && length <= input_.capacity()) {
    const LibrarySlots::Slot slot =
        length > 0 ? librarySlots_.NextFreeSlot(helper_->Id(), input_.capacity()) : LibrarySlots::Slot{};
    CopyToShared(slot.here ? slot.here : input_.data(), buffer, length);
    b.frameInSlot = slot.there;
  }
  b.pointerFlags = buffer ? 0 : bridge::kBufferNull;
  b.length = length;
  if (!Ask(Call::kEncode, kEncodeName)) return NORV_FAILED;
  librarySlots_.Missed();
  return helper_->block().result;
}

int32_t BridgeSession::GetEncodedFrame(uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  CriticalSectionLock hold(lock_.get());
  if (!Serving(kGetFrameName)) {
    // A host that collects until nothing comes stops here.
    if (length) *length = 0;
    return NORV_FAILED;
  }
  for (bool grown = false;; grown = true) {
    bridge::CommandBlock& b = helper_->block();
    b.pointerFlags = (buffer ? 0 : bridge::kBufferNull) | (length ? 0 : bridge::kLengthNull) |
                     (hasHeader ? 0 : bridge::kHeaderNull);
    b.length = length ? *length : 0;
    b.hasHeader = hasHeader ? *hasHeader : 0;
    if (!Ask(Call::kGetEncodedFrame, kGetFrameName)) {
      if (length) *length = 0;
      return NORV_FAILED;
    }
    const bridge::CommandBlock& answer = helper_->block();
    // Too large for the section but not for the host: a larger section, once.
    // Answered "too small" with a length the host's buffer holds, a host
    // would call again for ever.
    if (answer.result == NORV_BUFFER_TOO_SMALL && buffer && length && answer.length <= *length) {
      if (!grown && answer.length > output_.capacity() && GrowOutput(answer.length, kGetFrameName)) continue;
      return NotCarried(answer.length, length, kGetFrameName);
    }
    if (answer.result == NORV_OK && buffer && length && answer.length > 0)
      std::memcpy(buffer, output_.data(), answer.length);
    if (length) *length = answer.length;
    if (hasHeader) *hasHeader = answer.hasHeader;
    return answer.result;
  }
}

int32_t BridgeSession::GetSpsPps(uint8_t* buffer, uint32_t* length) {
  CriticalSectionLock hold(lock_.get());
  if (!Serving(kGetSpsPpsName)) {
    if (length) *length = 0;
    return NORV_FAILED;
  }
  for (bool grown = false;; grown = true) {
    bridge::CommandBlock& b = helper_->block();
    b.pointerFlags = (buffer ? 0 : bridge::kBufferNull) | (length ? 0 : bridge::kLengthNull);
    b.length = length ? *length : 0;
    if (!Ask(Call::kGetSpsPps, kGetSpsPpsName)) {
      if (length) *length = 0;
      return NORV_FAILED;
    }
    const bridge::CommandBlock& answer = helper_->block();
    if (!buffer || !length) {
      if (length) *length = answer.length;
      return answer.result;
    }
    const uint32_t offered = std::min(*length, output_.capacity());
    if (answer.length > offered && answer.length <= *length) {
      if (!grown && GrowOutput(answer.length, kGetSpsPpsName)) continue;
      return NotCarried(answer.length, length, kGetSpsPpsName);
    }
    // The library copies only what fits what it was offered.
    if (answer.length <= offered) std::memcpy(buffer, output_.data(), answer.length);
    *length = answer.length;
    return answer.result;
  }
}

int32_t BridgeSession::Close() {
  CriticalSectionLock hold(lock_.get());
  if (lost_) {
    lost_ = false;
    ReleaseSession();
    BridgeLog(kLogError, bridge_text::kSessionLost, static_cast<int32_t>(sizeof bridge_text::kSessionLost - 1));
    return NORV_FAILED;
  }
  // No helper, no session: nothing to close.
  if (!helper_) {
    ReleaseSession();
    return NORV_OK;
  }
  // A helper that goes during the close takes the session with it; Ask has
  // named it.
  if (!Ask(Call::kClose, kCloseName)) {
    lost_ = false;
    ReleaseSession();
    return NORV_FAILED;
  }
  // The session goes when the library's went: NORV_FAILED after lost frames
  // closed it all the same; a graph that did not stop leaves it open, with
  // its token and sections, for the host to collect and close again.
  const bridge::CommandBlock& answer = helper_->block();
  if (!answer.sessionOpen) ReleaseSession();
  return answer.result;
}
