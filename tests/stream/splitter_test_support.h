// Buffers, queue snapshots and allocation failures for the splitter's tests.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include "stream/splitter_state.h"

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b);
Bytes Of(const ByteString& s);
// 00 00 00 01, the NAL header byte, then fill up to size bytes. A slice
// filled with a byte whose high bit is set is its picture's first.
Bytes Nal(uint8_t nalHeader, size_t size, uint8_t fill);
void Feed(SplitterState& state, const Bytes& buffer);

struct QueuedFrame {
  Bytes data;  // length bytes of data
  int32_t hasHeader;
  Bytes header;
  int64_t sampleLength;
  bool operator==(const QueuedFrame& o) const {
    return data == o.data && hasHeader == o.hasHeader && header == o.header && sampleLength == o.sampleLength;
  }
};
void PrintTo(const QueuedFrame& f, std::ostream* os);
std::vector<QueuedFrame> Queued(const SplitterState& state);

// While alive, every allocation for which failWhen answers true fails.
class FailingAllocations {
 public:
  explicit FailingAllocations(std::function<bool(size_t)> failWhen);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;
  int failures() const;
  int attempts() const;
};
