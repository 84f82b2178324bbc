#include "stream/stream_splitter.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "companions/pellmark.h"
#include "stream/allocation.h"
#include "stream/stream_log_texts.h"

namespace {

constexpr int32_t kScanWindow = 10;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;

template <int N>
void LogText(int32_t level, const char (&text)[N]) {
  Log(level, text, N - 1);
}

// For the texts that go out with their NUL counted.
template <int N>
void LogTextWithNul(int32_t level, const char (&text)[N]) {
  Log(level, text, N);
}

struct FrameRelease {
  void operator()(EncodedFrame* frame) const { EncodedFrame::Release(frame); }
};
using FrameOwner = std::unique_ptr<EncodedFrame, FrameRelease>;

// A failed append leaves the pending frame as it was: the buffer is dropped whole.
bool AppendToPendingFrame(SplitterState& state, const uint8_t* bytes, size_t size) {
  if (state.pendingFrame.Append(bytes, size)) return true;
  LogText(kLogError, stream_text::kBufferNotAppended);
  return false;
}

// The first one of a session is kept whole; the first one since load also
// goes to the global copy. A copy that fails is retried with the next one.
template <int N>
void KeepFirst(ByteString& session, ByteString& global, const uint8_t* bytes, size_t size,
               const char (&notKept)[N]) {
  if (session.empty() && !session.Assign(bytes, size)) LogText(kLogError, notKept);
  if (global.empty() && !session.empty() && !global.Assign(session)) LogText(kLogError, notKept);
}

bool JoinParameterSets(SplitterState& state) {
  if (!state.parameterSets.empty() || state.sps.empty() || state.pps.empty()) return true;
  if (state.parameterSets.Assign(state.sps) && state.parameterSets.Append(state.pps.data(), state.pps.size())) {
    return true;
  }
  state.parameterSets.Clear();
  LogText(kLogError, stream_text::kParameterSetsNotJoined);
  return false;
}

void TakeFrameStart(SplitterState& state, const uint8_t* bytes, int32_t n) {
  LogText(kLogDebug, stream_text::kGotFrameData);
  // Either failure drops this buffer and leaves the pending frame for the next one.
  if (!JoinParameterSets(state)) return;
  if (!state.pendingFrame.empty()) {
    LogText(kLogDebug, stream_text::kSavingFrame);
    if (!SavePendingFrame(state)) return;
  }
  if (!AppendToPendingFrame(state, bytes, static_cast<size_t>(n))) return;
  state.lastSampleLength = n;
  state.ppsSeen = 0;
}

}  // namespace

int FindStartCode(const uint8_t* bytes, int32_t n) {
  int32_t window = n < kScanWindow ? n : kScanWindow;
  for (int32_t i = 0; i + 3 < window; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
  }
  return -1;
}

BufferKind ClassifyBuffer(const uint8_t* bytes, int32_t n) {
  int at = FindStartCode(bytes, n);
  if (at < 0) return BufferKind::Continuation;
  switch (bytes[at + 3] & kNalTypeMask) {
    case kNalSps:
      return BufferKind::Sps;
    case kNalPps:
      return BufferKind::Pps;
    default:
      return BufferKind::FrameStart;
  }
}

void LogBufferEntry(int32_t n) {
  char text[sizeof stream_text::kBufferEntryFormat + 12];
  int length = std::snprintf(text, sizeof text, stream_text::kBufferEntryFormat, static_cast<int>(n));
  Log(kLogDebug, text, length);
}

void SplitBuffer(SplitterState& state, const uint8_t* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) return;
  size_t size = static_cast<size_t>(n);
  switch (ClassifyBuffer(bytes, n)) {
    case BufferKind::Continuation:
      LogText(kLogDebug, stream_text::kNoStartCode);
      AppendToPendingFrame(state, bytes, size);
      return;
    case BufferKind::Sps:
      LogText(kLogDebug, stream_text::kGotSps);
      KeepFirst(state.sps, state.globalSps, bytes, size, stream_text::kSpsNotKept);
      return;
    case BufferKind::Pps:
      LogText(kLogDebug, stream_text::kGotPps);
      KeepFirst(state.pps, state.globalPps, bytes, size, stream_text::kPpsNotKept);
      state.ppsSeen = 1;
      return;
    case BufferKind::FrameStart:
      TakeFrameStart(state, bytes, n);
      return;
  }
}

bool SavePendingFrame(SplitterState& state) {
  if (state.pendingFrame.empty()) return true;
  FrameOwner frame(EncodedFrame::Create());
  if (!frame) {
    LogTextWithNul(kLogError, stream_text::kFrameRecordNotAllocated);
    return false;
  }
  frame->hasHeader = state.prependHeader;
  frame->sampleLength = state.lastSampleLength;
  if (frame->hasHeader == 1 && !frame->header.Assign(state.parameterSets)) {
    LogText(kLogError, stream_text::kHeaderNotCopied);
    return false;
  }
  size_t headerSize = frame->header.size();
  uint64_t total = uint64_t{headerSize} + state.pendingFrame.size();
  // A frame the 32-bit length cannot describe is as undeliverable as one
  // whose bytes could not be allocated.
  if (total > UINT32_MAX) {
    LogTextWithNul(kLogError, stream_text::kFrameDataNotAllocated);
    return false;
  }
  frame->data = state.frames.TakeSpare(static_cast<size_t>(total), &frame->capacity);
  if (frame->data == nullptr) {
    frame->data = static_cast<uint8_t*>(AllocateBytes(static_cast<size_t>(total)));
    frame->capacity = static_cast<size_t>(total);
  }
  if (frame->data == nullptr) {
    LogTextWithNul(kLogError, stream_text::kFrameDataNotAllocated);
    return false;
  }
  frame->length = static_cast<uint32_t>(total);
  if (headerSize != 0) std::memcpy(frame->data, frame->header.data(), headerSize);
  std::memcpy(frame->data + headerSize, state.pendingFrame.data(), state.pendingFrame.size());

  state.frames.PushBack(frame.release());
  state.pendingFrame.Clear();
  state.prependHeader = state.ppsSeen;
  return true;
}
