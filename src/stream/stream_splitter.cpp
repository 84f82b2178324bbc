#include "stream/stream_splitter.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "companions/pellmark.h"
#include "stream/allocation.h"
#include "stream/nal_units.h"
#include "stream/stream_log_texts.h"

namespace {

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

// A failed append leaves the pending frame as it was: the bytes are dropped whole.
bool AppendToPendingFrame(SplitterState& state, const uint8_t* bytes, size_t size) {
  if (state.pendingFrame.Append(bytes, size)) return true;
  LogText(kLogError, stream_text::kBufferNotAppended);
  return false;
}

// The first one of a session is kept whole; the first one since load also
// goes to the global copy. A copy that fails is retried with the next one.
template <int N>
void KeepFirst(ByteString& session, ByteString& global, const uint8_t* bytes, size_t size, const char (&notKept)[N]) {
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

// Joined here, when a frame is about to carry them: the SPS and PPS may have
// come after the unit that began the frame, and the end of the stream saves
// a frame no later unit began.
bool CopyHeader(SplitterState& state, ByteString& header) {
  if (!JoinParameterSets(state)) return false;
  if (header.Assign(state.parameterSets)) return true;
  LogText(kLogError, stream_text::kHeaderNotCopied);
  return false;
}

bool HoldsPicture(NalRole role) { return role == NalRole::PictureStart || role == NalRole::PictureContinuation; }

// One buffer's units, in order. Consecutive units of one frame are appended
// with one copy (a run); the run is appended before anything else changes
// the pending frame.
class BufferSplit {
 public:
  BufferSplit(SplitterState& state, const uint8_t* bytes, int32_t n) : state_(state), bytes_(bytes), n_(n) {}

  // The unit [begin, end). False when a frame could not be saved: the rest
  // of the buffer is dropped and the pending frame offered again later.
  bool Take(int32_t begin, int32_t end, NalRole role) {
    switch (role) {
      case NalRole::Sps:
        AppendRun();
        LogText(kLogDebug, stream_text::kGotSps);
        KeepFirst(state_.sps, state_.globalSps, bytes_ + begin, Size(begin, end), stream_text::kSpsNotKept);
        return true;
      case NalRole::Pps:
        AppendRun();
        LogText(kLogDebug, stream_text::kGotPps);
        KeepFirst(state_.pps, state_.globalPps, bytes_ + begin, Size(begin, end), stream_text::kPpsNotKept);
        // Inside an access unit that has no picture yet the PPS is its own;
        // otherwise it falls in the gap before the next one.
        if (FrameBegun() && state_.pendingHoldsPicture == 0) {
          state_.prependHeader = 1;
        } else {
          state_.ppsSeen = 1;
        }
        return true;
      default:
        return TakeFrameData(begin, end, role);
    }
  }

  // After the buffer's last unit.
  void Finish() { AppendRun(); }

 private:
  static size_t Size(int32_t begin, int32_t end) { return static_cast<size_t>(end - begin); }

  bool FrameBegun() const { return runOpen_ || !state_.pendingFrame.empty(); }

  bool BeginsFrame(NalRole role) const {
    if (!FrameBegun() || role == NalRole::Delimiter) return true;
    return role != NalRole::PictureContinuation && state_.pendingHoldsPicture != 0;
  }

  bool TakeFrameData(int32_t begin, int32_t end, NalRole role) {
    if (BeginsFrame(role)) {
      AppendRun();
      LogText(kLogDebug, stream_text::kGotFrameData);
      if (!BeginFrame()) return false;
      OpenRun(begin, role == NalRole::Delimiter ? Size(begin, end) : 0);
    } else if (!runOpen_) {
      LogText(kLogDebug, stream_text::kGotFrameData);
      OpenRun(begin, 0);
    }
    runEnd_ = end;
    if (HoldsPicture(role)) state_.pendingHoldsPicture = 1;
    return true;
  }

  // The pending frame goes to the queue; the flags describe the new one from
  // here on, also when its bytes then cannot be appended.
  bool BeginFrame() {
    if (!state_.pendingFrame.empty()) {
      // The buffer that began the next frame is dropped with it: one frame lost.
      if (!SavePendingFrame(state_)) {
        state_.frames.CountUnstored();
        return false;
      }
    } else if (state_.ppsSeen != 0) {
      state_.prependHeader = 1;
    }
    state_.lastSampleLength = n_;
    state_.ppsSeen = 0;
    state_.pendingHoldsPicture = 0;
    state_.headerOffset = 0;
    return true;
  }

  void OpenRun(int32_t begin, size_t leadingDelimiter) {
    runOpen_ = true;
    runBegin_ = begin;
    leadingDelimiter_ = leadingDelimiter;
  }

  void AppendRun() {
    if (!runOpen_) return;
    runOpen_ = false;
    bool startsFrame = state_.pendingFrame.empty();
    if (AppendToPendingFrame(state_, bytes_ + runBegin_, Size(runBegin_, runEnd_)) && startsFrame) {
      state_.headerOffset = leadingDelimiter_;
    }
  }

  SplitterState& state_;
  const uint8_t* const bytes_;
  const int32_t n_;
  bool runOpen_ = false;
  int32_t runBegin_ = 0;
  int32_t runEnd_ = 0;
  size_t leadingDelimiter_ = 0;
};

void TakeContinuation(SplitterState& state, const uint8_t* bytes, int32_t n) {
  LogText(kLogDebug, stream_text::kNoStartCode);
  bool startsFrame = state.pendingFrame.empty();
  // Bytes of no known unit that begin a frame count as a picture of their own.
  if (AppendToPendingFrame(state, bytes, static_cast<size_t>(n)) && startsFrame) state.pendingHoldsPicture = 1;
}

// Every unit of the buffer, the first one from offset 0 (bytes before its
// start code included). A four-byte start code's leading zero goes with its
// unit.
void TakeEveryUnit(BufferSplit& split, const uint8_t* bytes, int32_t firstHeader, int32_t n) {
  int32_t begin = 0;
  for (int32_t header = firstHeader;;) {
    int32_t startCode = NextStartCode(bytes, header + 1, n);
    int32_t end = startCode;
    if (startCode < n && startCode - 1 > header && bytes[startCode - 1] == 0) --end;
    if (!split.Take(begin, end, RoleOfUnit(bytes, header, end))) return;
    if (startCode == n) return;
    begin = end;
    header = startCode + 3;
  }
}

}  // namespace

void LogBufferEntry(int32_t n) {
  char text[sizeof stream_text::kBufferEntryFormat + 12];
  int length = std::snprintf(text, sizeof text, stream_text::kBufferEntryFormat, static_cast<int>(n));
  Log(kLogDebug, text, length);
}

void SplitBuffer(SplitterState& state, const uint8_t* bytes, int32_t n) {
  if (bytes == nullptr || n <= 0) return;
  int at = FindStartCode(bytes, n);
  if (at < 0) return TakeContinuation(state, bytes, n);
  BufferSplit split(state, bytes, n);
  // A buffer that begins with a slice holds that picture's slices only: it is
  // taken whole, unscanned, as today's one-unit samples are.
  if (IsSliceHeader(bytes[at + 3])) {
    split.Take(0, n, RoleOfUnit(bytes, at + 3, n));
  } else {
    TakeEveryUnit(split, bytes, at + 3, n);
  }
  split.Finish();
}

bool SavePendingFrame(SplitterState& state) {
  if (state.pendingFrame.empty()) return true;
  LogText(kLogDebug, stream_text::kSavingFrame);
  FrameOwner frame(EncodedFrame::Create());
  if (!frame) {
    LogTextWithNul(kLogError, stream_text::kFrameRecordNotAllocated);
    return false;
  }
  frame->hasHeader = state.prependHeader;
  frame->sampleLength = state.lastSampleLength;
  if (frame->hasHeader == 1 && !CopyHeader(state, frame->header)) return false;
  const ByteString& own = state.pendingFrame;
  size_t headerSize = frame->header.size();
  size_t headerOffset = headerSize == 0 ? 0 : state.headerOffset;
  uint64_t total = uint64_t{headerSize} + own.size();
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
  frame->headerOffset = static_cast<uint32_t>(headerOffset);
  std::memcpy(frame->data, own.data(), headerOffset);
  if (headerSize != 0) std::memcpy(frame->data + headerOffset, frame->header.data(), headerSize);
  std::memcpy(frame->data + headerOffset + headerSize, own.data() + headerOffset, own.size() - headerOffset);

  state.frames.PushBack(frame.release());
  state.pendingFrame.Clear();
  state.prependHeader = state.ppsSeen;
  state.pendingHoldsPicture = 0;
  state.headerOffset = 0;
  return true;
}
