// Feeds the splitter arbitrary sequences of buffers, with allocations failing
// in a pattern taken from the input, and aborts when a frame is malformed or
// a byte is lost or invented.
//
// Input: one control byte (bit 0: fail allocations; then four bytes of a
// failure mask, allocation k failing when bit k % 32 is set), then buffers,
// each a length byte and that many bytes. A length byte of 0xFF makes a call
// without bytes (null pointer or a length <= 0); one of 0xFE has the host take
// the oldest frame, whose block the queue keeps for a later frame.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "companions/pellmark.h"
#include "stream/allocation.h"
#include "stream/splitter_state.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"

namespace {

using Bytes = std::vector<uint8_t>;

#define CHECK(condition)                                                         \
  do {                                                                           \
    if (!(condition)) {                                                          \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                              \
    }                                                                            \
  } while (0)

uint32_t failureMask = 0;
uint32_t allocationIndex = 0;
int failuresInjected = 0;
int errorLines = 0;

bool FailByMask(size_t) {
  bool fail = (failureMask >> (allocationIndex++ % 32)) & 1u;
  failuresInjected += fail ? 1 : 0;
  return fail;
}

int StartCode(const uint8_t* b, int32_t n) {
  int32_t window = n < 10 ? n : 10;
  for (int32_t i = 0; i + 3 < window; ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
  }
  return -1;
}

int NalType(const uint8_t* b, int32_t n) {
  int at = StartCode(b, n);
  return at < 0 ? -1 : (b[at + 3] & 0x1F);
}

// The splitter's rules written out plainly, for runs without failures.
struct Model {
  struct Frame {
    Bytes data;
    int32_t hasHeader;
    Bytes header;
    int64_t sampleLength;
  };
  Bytes pending, sps, pps, parameterSets, globalSps, globalPps;
  int64_t lastSampleLength = 0;
  int32_t prependHeader = 1, ppsSeen = 0;
  std::vector<Frame> frames;

  void Take(const uint8_t* b, int32_t n) {
    if (b == nullptr || n <= 0) return;
    Bytes buffer(b, b + n);
    int type = NalType(b, n);
    if (type == 7 || type == 8) {
      Bytes& first = type == 7 ? sps : pps;
      Bytes& global = type == 7 ? globalSps : globalPps;
      if (first.empty()) first = buffer;
      if (global.empty()) global = first;
      if (type == 8) ppsSeen = 1;
      return;
    }
    if (type >= 0) {
      if (parameterSets.empty() && !sps.empty() && !pps.empty()) {
        parameterSets = sps;
        parameterSets.insert(parameterSets.end(), pps.begin(), pps.end());
      }
      if (!pending.empty()) {
        Frame f{{}, prependHeader, prependHeader ? parameterSets : Bytes{}, lastSampleLength};
        f.data = f.header;
        f.data.insert(f.data.end(), pending.begin(), pending.end());
        frames.push_back(f);
        pending.clear();
        prependHeader = ppsSeen;
      }
      lastSampleLength = n;
      ppsSeen = 0;
    }
    pending.insert(pending.end(), buffer.begin(), buffer.end());
  }
};

Bytes Of(const ByteString& s) { return Bytes(s.data(), s.data() + s.size()); }

// Own bytes of every queued frame, checking each frame's invariant on the way.
Bytes OwnBytesChecked(const SplitterState& state) {
  Bytes own;
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next) {
    CHECK(f->hasHeader == 0 || f->hasHeader == 1);
    CHECK(f->hasHeader == 1 || f->header.empty());
    CHECK(f->header.empty() || Of(f->header) == Of(state.parameterSets));
    CHECK(f->length > f->header.size() && f->capacity >= f->length);
    CHECK(f->header.empty() || std::memcmp(f->data, f->header.data(), f->header.size()) == 0);
    own.insert(own.end(), f->data + f->header.size(), f->data + f->length);
  }
  return own;
}

size_t OwnSize(const SplitterState& state) {
  size_t size = state.pendingFrame.size();
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next) size += f->length - f->header.size();
  return size;
}

void CompareWithModel(const SplitterState& state, const Model& model) {
  CHECK(Of(state.pendingFrame) == model.pending);
  CHECK(Of(state.sps) == model.sps && Of(state.pps) == model.pps);
  CHECK(Of(state.parameterSets) == model.parameterSets);
  CHECK(Of(state.globalSps) == model.globalSps && Of(state.globalPps) == model.globalPps);
  CHECK(state.prependHeader == model.prependHeader && state.ppsSeen == model.ppsSeen);
  CHECK(state.lastSampleLength == model.lastSampleLength);
  CHECK(state.frames.size() == model.frames.size());
  const EncodedFrame* f = state.frames.front();
  for (const Model::Frame& m : model.frames) {
    CHECK(Bytes(f->data, f->data + f->length) == m.data);
    CHECK(f->hasHeader == m.hasHeader && Of(f->header) == m.header && f->sampleLength == m.sampleLength);
    f = f->next;
  }
}

}  // namespace

extern "C" void Log(int32_t level, const char* message, int32_t messageLength) {
  CHECK(level == kLogDebug || level == kLogError);
  CHECK(message != nullptr && messageLength > 0);
  size_t text = std::strlen(message);
  bool withNul = std::strcmp(message, stream_text::kFrameRecordNotAllocated) == 0 ||
                 std::strcmp(message, stream_text::kFrameDataNotAllocated) == 0;
  CHECK(static_cast<size_t>(messageLength) == text + (withNul ? 1 : 0));
  errorLines += level == kLogError ? 1 : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool failing = (data[0] & 1) != 0;
  size_t at = 1;
  failureMask = 0;
  if (failing && size >= 5) {
    std::memcpy(&failureMask, data + 1, 4);
    at = 5;
  }
  allocationIndex = 0;
  failuresInjected = 0;
  SetAllocationFailureHook(failing ? &FailByMask : nullptr);

  SplitterState state;
  ResetStreamSplitter(state);
  Model model;
  Bytes taken;      // every byte the splitter accepted into a frame, in order
  Bytes delivered;  // the own bytes of the frames the host took
  int emptyCalls = 0;

  while (at < size) {
    uint8_t length = data[at++];
    if (length == 0xFE) {
      EncodedFrame* f = state.frames.PopFront();
      if (f == nullptr) continue;
      delivered.insert(delivered.end(), f->data + f->header.size(), f->data + f->length);
      if (failuresInjected == 0) {
        CHECK(!model.frames.empty() && Bytes(f->data, f->data + f->length) == model.frames.front().data);
      }
      if (!model.frames.empty()) model.frames.erase(model.frames.begin());
      state.frames.Retire(f);
      continue;
    }
    const uint8_t* bytes;
    int32_t n;
    if (length == 0xFF) {
      static const int32_t kEmptyLengths[] = {0, -1, INT32_MIN};
      bytes = (emptyCalls % 4 == 3) ? nullptr : data + at;
      n = bytes == nullptr ? 16 : kEmptyLengths[emptyCalls % 3];
      ++emptyCalls;
    } else {
      n = static_cast<int32_t>(length < size - at ? length : size - at);
      bytes = data + at;
      at += static_cast<size_t>(n);
    }

    const int failuresBefore = failuresInjected, errorsBefore = errorLines;
    const size_t ownBefore = OwnSize(state), queuedBefore = state.frames.size();
    LogBufferEntry(n);
    SplitBuffer(state, bytes, n);
    model.Take(bytes, n);
    const int failures = failuresInjected - failuresBefore;
    const size_t ownAfter = OwnSize(state);

    // Every failed allocation is reported once, and nothing else is an error.
    CHECK(errorLines - errorsBefore == failures);
    CHECK(state.frames.size() >= queuedBefore);
    const int type = (bytes != nullptr && n > 0) ? NalType(bytes, n) : -2;
    if (type == -2 || type == 7 || type == 8) {
      CHECK(ownAfter == ownBefore);
    } else if (ownAfter == ownBefore + static_cast<size_t>(n)) {
      taken.insert(taken.end(), bytes, bytes + n);
    } else {
      // Dropped whole, and only when an allocation failed.
      CHECK(ownAfter == ownBefore && failures > 0);
    }
  }

  Bytes produced = delivered;
  const Bytes queuedBytes = OwnBytesChecked(state);
  produced.insert(produced.end(), queuedBytes.begin(), queuedBytes.end());
  produced.insert(produced.end(), state.pendingFrame.data(), state.pendingFrame.data() + state.pendingFrame.size());
  CHECK(produced == taken);
  if (failuresInjected == 0) CompareWithModel(state, model);

  // The end-of-stream save and the restart work on whatever state is left.
  const size_t queued = state.frames.size();
  const Bytes pending = Of(state.pendingFrame);
  const int failuresBefore = failuresInjected;
  if (SavePendingFrame(state)) {
    CHECK(state.pendingFrame.empty() && state.frames.size() == queued + (pending.empty() ? 0 : 1));
  } else {
    CHECK(failuresInjected > failuresBefore && state.frames.size() == queued && Of(state.pendingFrame) == pending);
  }
  OwnBytesChecked(state);
  RestartStreamKeepingParameterSets(state);
  CHECK(state.frames.empty() && state.pendingFrame.empty() && state.prependHeader == 1 && state.ppsSeen == 0);
  SetAllocationFailureHook(nullptr);
  return 0;
}
