#include "bridge/helper/call_server.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "bridge/helper/helper_log_texts.h"
#include "bridge/helper/host_environment.h"
#include "pellmark.h"

using bridge::Call;

namespace {

// Stands for the host's buffer when no frame section holds the frame. The
// library never reads it (it refuses an encode without a session, or with a
// length beyond the frame, first; a session without a section is refused
// before it) and never writes it (its capacity is given as 0).
uint8_t unmappedFrame[1];

HANDLE AsHandle(uint32_t value) { return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(value)); }

}  // namespace

// The host's buffer stands for the output section, whose capacity bounds the
// host's; before a session has one, the capacity is 0.
uint8_t* CallServer::OutputBuffer(uint32_t& length) const {
  if (block_.pointerFlags & bridge::kBufferNull) return nullptr;
  length = std::min(length, outputCapacity_);
  return output_ ? static_cast<uint8_t*>(output_.get()) : unmappedFrame;
}

bool CallServer::MapLent(HANDLE section, MappedView& view, uint32_t capacity) {
  view.Reset(section ? MapViewOfFile(section, FILE_MAP_ALL_ACCESS, 0, 0, 0) : nullptr);
  if (view || !section) return static_cast<bool>(view);
  const DWORD error = GetLastError();
  if (log_ != nullptr) {
    char line[160];
    const int length = std::snprintf(line, sizeof line, helper_text::kSectionNotMappedFormat,
                                     static_cast<unsigned long>(capacity), static_cast<unsigned long>(error));
    if (length > 0) log_(kLogError, line, length);
  }
  return false;
}

void CallServer::DropSections() {
  input_.Reset();
  output_.Reset();
  inputSection_.Reset();
  outputSection_.Reset();
  inputCapacity_ = outputCapacity_ = 0;
  inputUnmapped_ = false;
}

// The handles were duplicated into this process for it to own; the previous
// generation's go.
void CallServer::TakeSections() {
  generation_ = block_.sectionGeneration;
  UniqueHandle input(AsHandle(block_.inputSection));
  UniqueHandle output(AsHandle(block_.outputSection));
  if (input.get() != inputSection_.get()) {
    const bool mapped = MapLent(input.get(), input_, block_.inputCapacity);
    inputUnmapped_ = input && !mapped;
    inputSection_ = std::move(input);
    inputCapacity_ = mapped ? block_.inputCapacity : 0;
  } else {
    input.Release();
  }
  if (output.get() != outputSection_.get()) {
    const bool mapped = MapLent(output.get(), output_, block_.outputCapacity);
    outputSection_ = std::move(output);
    outputCapacity_ = mapped ? block_.outputCapacity : 0;
  } else {
    output.Release();
  }
}

void CallServer::Serve() {
  if (block_.sectionGeneration != generation_) TakeSections();
  const uint32_t flags = block_.pointerFlags;
  const Call call = static_cast<Call>(block_.call);
  // No session of the second interface without its open (which says why).
  if (call >= Call::kEncode2 && call <= Call::kClose2 && ops2_.close == nullptr) {
    block_.result = NORV_BAD_ARGUMENT;
    return;
  }
  switch (call) {
    case Call::kIsOk:
      ApplyHostEnvironment(block_.hostText, block_.hostTextUnits);
      block_.result = isOk_();
      break;
    case Call::kInit: {
      ApplyHostEnvironment(block_.hostText, block_.hostTextUnits);
      void* token = nullptr;
      const EncoderParams params = block_.params;
      block_.result = ops_.init((flags & bridge::kTokenNull) ? nullptr : &token,
                                (flags & bridge::kParamsNull) ? nullptr : &params);
      block_.tokenIssued = token != nullptr;
      break;
    }
    case Call::kEncode:
      block_.result = Encode();
      break;
    case Call::kGetEncodedFrame:
      block_.result = GetEncodedFrame();
      break;
    case Call::kGetSpsPps:
      block_.result = GetSpsPps();
      break;
    case Call::kClose:
      block_.result = ops_.close();
      // A close that answered NORV_FAILED for a graph that did not stop
      // leaves the session open, one that reported lost frames released it.
      block_.sessionOpen = block_.result != NORV_OK && LibraryHoldsSession() ? 1 : 0;
      AfterClose(block_.sessionOpen != 0);
      break;
    case Call::kOpen2:
      block_.result = Open2();
      break;
    case Call::kEncode2:
      block_.result = Encode2();
      break;
    case Call::kReceive2:
      block_.result = Receive2();
      break;
    case Call::kGetParameterSets2:
      block_.result = GetParameterSets2();
      break;
    case Call::kGetSessionFacts2:
      block_.result = GetSessionFacts2();
      break;
    case Call::kClose2:
      block_.result = Close2();
      AfterClose(LibraryHoldsSession());
      break;
    case Call::kNone:
    case Call::kEnd:
      block_.result = NORV_FAILED;
      break;
  }
}

// The sections serve every session: they go once none holds them.
void CallServer::AfterClose(bool defaultHeld) {
  block_.sectionsKept = defaultHeld || openSessions_ > 0 ? 1 : 0;
  if (!block_.sectionsKept) DropSections();
}

void CallServer::LogError(const char* format, const char* operation) const {
  if (log_ == nullptr) return;
  char line[200];
  const int length = std::snprintf(line, sizeof line, format, operation);
  if (length > 0) log_(kLogError, line, length);
}

// The host's frame, in the input section, from which the library copies it
// into its channel. A length beyond the section's is beyond the session's
// frame: the library refuses it by its length, before it reads a byte.
const uint8_t* CallServer::InputFrame(const char* operation, int32_t& refusal) const {
  // The library would copy the frame out of memory that is not the host's.
  if (inputUnmapped_ && block_.length > 0) {
    refusal = NORV_FAILED;
    return nullptr;
  }
  if (input_ && block_.length <= inputCapacity_) return static_cast<const uint8_t*>(input_.get());
  // A session whose frames no section was lent for would take the frame
  // from the placeholder, `length` bytes of it.
  if (!input_ && block_.length > 0) {
    LogError(helper_text::kNoFrameSectionFormat, operation);
    refusal = NORV_FAILED;
    return nullptr;
  }
  return unmappedFrame;
}

// The host's frame is in the input section or already in the library's own
// slot for it.
int32_t CallServer::Encode() {
  if (block_.pointerFlags & bridge::kBufferNull) return ops_.encode(nullptr, nullptr, nullptr, block_.length);
  // The host wrote it into the library's slot for it: the library finds it
  // there and copies nothing.
  if (block_.frameInSlot != 0)
    return ops_.encode(nullptr, nullptr, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(block_.frameInSlot)),
                       block_.length);
  // Without a session the library refuses the call before it reads a frame.
  if (!input_ && !inputUnmapped_ && !LibraryHoldsSession())
    return ops_.encode(nullptr, nullptr, unmappedFrame, block_.length);
  int32_t refusal = NORV_FAILED;
  const uint8_t* frame = InputFrame("NORVEncode", refusal);
  return frame ? ops_.encode(nullptr, nullptr, frame, block_.length) : refusal;
}

int32_t CallServer::GetEncodedFrame() {
  const uint32_t flags = block_.pointerFlags;
  uint32_t length = block_.length;
  uint8_t* buffer = OutputBuffer(length);
  int32_t header = block_.hasHeader;
  const int32_t result = ops_.getEncodedFrame(nullptr, buffer, (flags & bridge::kLengthNull) ? nullptr : &length,
                                              (flags & bridge::kHeaderNull) ? nullptr : &header);
  block_.length = length;
  block_.hasHeader = header;
  return result;
}

int32_t CallServer::GetSpsPps() {
  const uint32_t flags = block_.pointerFlags;
  uint32_t length = block_.length;
  uint8_t* buffer = OutputBuffer(length);
  const int32_t result = ops_.getSpsPps(nullptr, buffer, (flags & bridge::kLengthNull) ? nullptr : &length);
  block_.length = length;
  return result;
}
