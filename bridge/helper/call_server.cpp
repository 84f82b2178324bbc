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
  switch (static_cast<Call>(block_.call)) {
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
      // The session's frames went through its sections; the next opening
      // brings new ones. They go with the session: a close that answered
      // NORV_FAILED for a graph that did not stop leaves it open, one that
      // reported lost frames released it.
      block_.sessionOpen = block_.result != NORV_OK && LibraryHoldsSession() ? 1 : 0;
      if (!block_.sessionOpen) DropSections();
      break;
    case Call::kNone:
    case Call::kEnd:
      block_.result = NORV_FAILED;
      break;
  }
}

// The host's frame is in the input section, from which the library copies it
// into its channel, or already in the library's own slot for it.
int32_t CallServer::Encode() {
  if (block_.pointerFlags & bridge::kBufferNull) return ops_.encode(nullptr, nullptr, nullptr, block_.length);
  // The host wrote it into the library's slot for it: the library finds it
  // there and copies nothing.
  if (block_.frameInSlot != 0)
    return ops_.encode(nullptr, nullptr, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(block_.frameInSlot)),
                       block_.length);
  // The library would copy the frame out of memory that is not the host's.
  if (inputUnmapped_ && block_.length > 0) return NORV_FAILED;
  if (input_ && block_.length <= inputCapacity_)
    return ops_.encode(nullptr, nullptr, static_cast<const uint8_t*>(input_.get()), block_.length);
  // A session whose frames no section was lent for would take the frame
  // from the placeholder, `length` bytes of it.
  if (!input_ && block_.length > 0 && LibraryHoldsSession()) {
    if (log_ != nullptr)
      log_(kLogError, helper_text::kNoFrameSection, static_cast<int32_t>(sizeof helper_text::kNoFrameSection - 1));
    return NORV_FAILED;
  }
  return ops_.encode(nullptr, nullptr, unmappedFrame, block_.length);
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
