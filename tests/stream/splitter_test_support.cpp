/*
 * Turns byte buffers into splitter input and copies the splitter's frame queue out as plain values
 * that a test can compare. Allocation failures run through one hook that reads a predicate and two
 * counters shared by the whole file, so each new FailingAllocations replaces the predicate and
 * starts the counts again.
 */
#include "tests/stream/splitter_test_support.h"

#include "stream/allocation.h"
#include "stream/stream_splitter.h"

namespace {
std::function<bool(size_t)> failWhen;
int failureCount = 0;
int attemptCount = 0;

bool Hook(size_t count) {
  ++attemptCount;
  bool fail = failWhen(count);
  failureCount += fail ? 1 : 0;
  return fail;
}
}  // namespace

Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Bytes Of(const ByteString& s) { return Bytes(s.data(), s.data() + s.size()); }

Bytes Nal(uint8_t nalHeader, size_t size, uint8_t fill) {
  Bytes b{0, 0, 0, 1, nalHeader};
  // resize also shortens, so size counts the five leading bytes and should be at least 5.
  b.resize(size, fill);
  return b;
}

void Feed(SplitterState& state, const Bytes& buffer) {
  SplitBuffer(state, buffer.data(), static_cast<int32_t>(buffer.size()));
}

void PrintTo(const QueuedFrame& f, std::ostream* os) {
  *os << "{" << f.data.size() << " bytes, hasHeader " << f.hasHeader << ", header " << f.header.size()
      << " bytes, sampleLength " << f.sampleLength << "}";
}

std::vector<QueuedFrame> Queued(const SplitterState& state) {
  std::vector<QueuedFrame> frames;
  for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next) {
    // The bytes are copied, so a snapshot stays valid after the splitter frees or changes its
    // frames.
    frames.push_back(QueuedFrame{Bytes(f->data, f->data + f->length), f->hasHeader, Of(f->header), f->sampleLength});
  }
  return frames;
}

FailingAllocations::FailingAllocations(std::function<bool(size_t)> when) {
  // Set before the hook is installed, since Hook calls it unconditionally and an empty
  // std::function throws.
  failWhen = std::move(when);
  failureCount = 0;
  attemptCount = 0;
  SetAllocationFailureHook(&Hook);
}

FailingAllocations::~FailingAllocations() { SetAllocationFailureHook(nullptr); }

int FailingAllocations::failures() const { return failureCount; }
int FailingAllocations::attempts() const { return attemptCount; }
