// Feeds the splitter arbitrary sequences of buffers, with allocations failing
// in a pattern taken from the input, and aborts when a frame is malformed or
// a byte is lost, reordered or invented: of the frames' own bytes always, of
// their headers when the host takes global headers (nothing is then added to
// a header but the access unit's own sets).
//
// Input: one control byte (bit 0: fail allocations, then four bytes of a
// failure mask, allocation k failing when bit k % 32 is set; bit 1: the host
// takes global headers), then buffers,
// each a length byte and that many bytes. A length byte of 0xFF makes a call
// without bytes (null pointer or a length <= 0); one of 0xFE has the host take
// the oldest frame, whose block the queue keeps for a later frame; one of
// 0xFD builds a buffer of NAL units from descriptors (see BuildUnits), so
// that packings of several units per buffer come up often.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "pellmark.h"
#include "stream/allocation.h"
#include "stream/splitter_state.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"

namespace {

using Bytes = std::vector<uint8_t>;

#define CHECK(condition)                                                                 \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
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

// A count byte (1 to 8 units, low three bits; the high five bits, times
// three, the zero bytes before the first unit), then two bytes per unit: the
// NAL header byte's type (low five bits), a three-byte start code (bit 5),
// first_mb_in_slice 0 (bit 6); and the payload's length (low six bits).
Bytes BuildUnits(const uint8_t* data, size_t size, size_t* at) {
  Bytes buffer;
  if (*at >= size) return buffer;
  buffer.resize(static_cast<size_t>(data[*at] >> 3) * 3, 0);
  int count = (data[(*at)++] & 7) + 1;
  for (int u = 0; u < count && *at + 1 < size; ++u, *at += 2) {
    uint8_t d = data[*at], length = data[*at + 1] & 0x3F;
    if ((d & 0x20) == 0) buffer.push_back(0);
    buffer.insert(buffer.end(), {0, 0, 1, static_cast<uint8_t>(0x60 | (d & 0x1F))});
    for (uint8_t i = 0; i < length; ++i) {
      buffer.push_back(i == 0 ? static_cast<uint8_t>((d & 0x40) ? 0x91 : 0x11) : static_cast<uint8_t>(0x5A ^ i));
    }
  }
  return buffer;
}

// Which bytes of a buffer are parameter sets, written out plainly.
namespace rules {

int StartCodeInWindow(const uint8_t* b, int32_t n) {
  int32_t window = n < 10 ? n : 10;
  for (int32_t i = 0; i + 3 < window; ++i) {
    if (b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1) return i;
  }
  return -1;
}

// Zero bytes up to a 01 with a byte after it: a start code however long the run.
int StartCodeAfterZeros(const uint8_t* b, int32_t n) {
  int32_t zeros = 0;
  while (zeros < n && b[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros + 1 < n && b[zeros] == 1 ? zeros - 2 : -1;
}

bool IsSlice(int type) { return type == 1 || type == 2 || type == 5; }
bool IsSet(int type) { return type == 7 || type == 8; }

struct Unit {
  int32_t begin, end;
  int type;
};

// A buffer's units; none for a continuation buffer.
std::vector<Unit> UnitsOf(const uint8_t* b, int32_t n) {
  std::vector<Unit> units;
  int at = StartCodeInWindow(b, n);
  if (at < 0) at = StartCodeAfterZeros(b, n);
  if (at < 0) return units;
  if (IsSlice(b[at + 3] & 0x1F)) return {{0, n, b[at + 3] & 0x1F}};
  int32_t begin = 0, header = at + 3;
  for (int32_t i = header + 1; i + 3 < n; ++i) {
    if (b[i] != 0 || b[i + 1] != 0 || b[i + 2] != 1) continue;
    int32_t end = (i - 1 > header && b[i - 1] == 0) ? i - 1 : i;
    units.push_back({begin, end, b[header] & 0x1F});
    begin = end;
    header = i + 3;
    i = header;
  }
  units.push_back({begin, n, b[header] & 0x1F});
  return units;
}

}  // namespace rules

// The bytes of a buffer that belong to frames (all but its SPS and PPS
// units), or its sets.
Bytes BytesOf(const uint8_t* b, int32_t n, bool sets) {
  if (b == nullptr || n <= 0) return {};
  std::vector<rules::Unit> units = rules::UnitsOf(b, n);
  if (units.empty()) return sets ? Bytes{} : Bytes(b, b + n);
  Bytes bytes;
  for (const rules::Unit& u : units) {
    if (rules::IsSet(u.type) == sets) bytes.insert(bytes.end(), b + u.begin, b + u.end);
  }
  return bytes;
}

Bytes Of(const ByteString& s) { return Bytes(s.data(), s.data() + s.size()); }

// A frame's own bytes: its data without the header.
void AppendOwnBytes(Bytes& own, const EncodedFrame* f) {
  const uint8_t* data = f->data;
  const uint8_t* header = data + f->headerOffset;
  own.insert(own.end(), data, header);
  own.insert(own.end(), header + f->header.size(), data + f->length);
}

// Own bytes of every queued frame, checking each frame's invariant on the way.
Bytes OwnBytesChecked(const SplitterState& state) {
  Bytes own;
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next) {
    CHECK(f->hasHeader == 0 || f->hasHeader == 1);
    CHECK(f->hasHeader == 1 || f->header.empty());
    CHECK(f->length > f->header.size() && f->capacity >= f->length);
    CHECK(f->header.empty() ? f->headerOffset == 0 : f->headerOffset + f->header.size() <= f->length);
    CHECK(f->header.empty() || std::memcmp(f->data + f->headerOffset, f->header.data(), f->header.size()) == 0);
    AppendOwnBytes(own, f);
  }
  return own;
}

// Every own byte of the frames delivered and queued, in order.
Bytes Committed(const SplitterState& state, const Bytes& delivered) {
  Bytes committed = delivered;
  const Bytes queued = OwnBytesChecked(state);
  committed.insert(committed.end(), queued.begin(), queued.end());
  return committed;
}

// Every own byte so far, in order: delivered, queued, pending (held units
// included).
Bytes Produced(const SplitterState& state, const Bytes& delivered) {
  Bytes produced = Committed(state, delivered);
  produced.insert(produced.end(), state.pendingFrame.data(), state.pendingFrame.data() + state.pendingFrame.size());
  return produced;
}

// Every set byte so far, in order: in the headers delivered and queued, then
// with the pending frame.
Bytes SetsProduced(const SplitterState& state, const Bytes& delivered) {
  Bytes sets = delivered;
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next) {
    sets.insert(sets.end(), f->header.data(), f->header.data() + f->header.size());
  }
  sets.insert(sets.end(), state.pendingSets.data(), state.pendingSets.data() + state.pendingSets.size());
  return sets;
}

// While nothing fails the first set of each kind is what goes out of band,
// and the splitter holds units exactly while its rule does.
void CheckState(const SplitterState& state) {
  CHECK(Of(state.globalSps) == Of(state.sps) && Of(state.globalPps) == Of(state.pps));
  CHECK((state.holding != 0) == state.cutter.holding());
  CHECK(state.holding == 0 || (state.heldFrom <= state.pendingFrame.size() && state.heldSetsFrom <= state.pendingSets.size()));
}

}  // namespace

extern "C" void Log(int32_t level, const char* message, int32_t messageLength) {
  CHECK(level == kLogDebug || level == kLogError);
  CHECK(message != nullptr && messageLength > 0);
  size_t text = std::strlen(message);
  bool withNul = std::strcmp(message, stream_text::kFrameRecordNotAllocated) == 0 ||
                 std::strcmp(message, stream_text::kFrameDataNotAllocated) == 0;
  CHECK(static_cast<size_t>(messageLength) == text + (withNul ? 1 : 0));
  // The one error line that reports the stream rather than memory.
  if (std::strcmp(message, stream_text::kParameterSetsChanged) == 0) return;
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
  state.globalHeaders = (data[0] & 2) != 0 ? 1 : 0;
  Bytes delivered;      // the own bytes of the frames the host took
  Bytes produced;       // every own byte the splitter holds or gave out, in order
  Bytes committed;      // those of frames delivered or queued
  Bytes deliveredSets;  // the headers of the frames the host took
  Bytes setsIn;         // every set byte of the buffers, in order
  int emptyCalls = 0;

  while (at < size) {
    uint8_t length = data[at++];
    if (length == 0xFE) {
      EncodedFrame* f = state.frames.PopFront();
      if (f == nullptr) continue;
      AppendOwnBytes(delivered, f);
      deliveredSets.insert(deliveredSets.end(), f->header.data(), f->header.data() + f->header.size());
      state.frames.Retire(f);
      continue;
    }
    Bytes built;
    const uint8_t* bytes;
    int32_t n;
    if (length == 0xFF) {
      static const int32_t kEmptyLengths[] = {0, -1, INT32_MIN};
      bytes = (emptyCalls % 4 == 3) ? nullptr : data + at;
      n = bytes == nullptr ? 16 : kEmptyLengths[emptyCalls % 3];
      ++emptyCalls;
    } else if (length == 0xFD) {
      built = BuildUnits(data, size, &at);
      bytes = built.data();
      n = static_cast<int32_t>(built.size());
    } else {
      n = static_cast<int32_t>(length < size - at ? length : size - at);
      bytes = data + at;
      at += static_cast<size_t>(n);
    }

    const int failuresBefore = failuresInjected, errorsBefore = errorLines;
    const size_t queuedBefore = state.frames.size();
    LogBufferEntry(n);
    SplitBuffer(state, bytes, n);
    const int failures = failuresInjected - failuresBefore;

    // A call whose allocations failed reports it, at most once for each, and
    // nothing else is an error.
    CHECK((errorLines > errorsBefore) == (failures > 0) && errorLines - errorsBefore <= failures);
    CHECK(state.frames.size() >= queuedBefore);
    // A frame once queued never changes. While no allocation has failed, own
    // bytes only ever grow at the end, by the buffer's frame bytes; after a
    // failure a lost frame's pending bytes may go.
    const Bytes now = Produced(state, delivered);
    const Bytes nowCommitted = Committed(state, delivered);
    const Bytes frameBytes = BytesOf(bytes, n, false);
    const Bytes setBytes = BytesOf(bytes, n, true);
    setsIn.insert(setsIn.end(), setBytes.begin(), setBytes.end());
    CHECK(nowCommitted.size() >= committed.size() &&
          std::equal(committed.begin(), committed.end(), nowCommitted.begin()));
    if (failuresInjected == 0) {
      CHECK(now.size() >= produced.size() && std::equal(produced.begin(), produced.end(), now.begin()));
      CHECK(Bytes(now.begin() + static_cast<std::ptrdiff_t>(produced.size()), now.end()) == frameBytes);
    }
    produced = now;
    committed = nowCommitted;
    if (failuresInjected == 0) {
      CheckState(state);
      if (state.globalHeaders != 0) CHECK(SetsProduced(state, deliveredSets) == setsIn);
    }
  }

  // The end-of-stream save and the restart work on whatever state is left.
  const size_t queued = state.frames.size();
  const bool pending = !state.pendingFrame.empty();
  // Held units that could not be kept lose the frame they join; after a lost
  // access unit they go with it.
  const bool lost = state.pendingLost != 0 || (state.heldLost != 0 && state.droppingAccessUnit == 0);
  const int failuresBefore = failuresInjected;
  if (SavePendingFrame(state)) {
    CHECK(state.pendingFrame.empty() && state.frames.size() == queued + (pending && !lost ? 1 : 0));
  } else {
    CHECK(failuresInjected > failuresBefore && state.frames.size() == queued);
  }
  CHECK(state.holding == 0 && !state.cutter.holding());
  if (failuresInjected == 0) CHECK(Produced(state, delivered) == produced);
  RestartStreamKeepingParameterSets(state);
  CHECK(state.frames.empty() && state.pendingFrame.empty() && state.pendingSets.empty() && state.prependHeader == 1);
  CHECK(state.holding == 0 && state.headerOffset == 0);
  SetAllocationFailureHook(nullptr);
  return 0;
}
