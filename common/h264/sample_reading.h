// How the library reads the encoder's output one sample at a time, before
// the access-unit rule places the units: a sample without a start code in
// its first ten bytes continues the unit before it, unless all its bytes
// before its first start code are zeros (however many); one whose first unit
// is a slice is taken whole, as that slice, unscanned; any other is cut at
// every start code. The library's splitter and norvdiag's view of it both read
// samples through this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h264 {

constexpr size_t kStartCodeWindow = 10;

enum class SampleKind { Continuation, WholeSlice, Units };

struct SampleReading {
  SampleKind kind;
  size_t firstHeader;  // the first unit's NAL header byte; size for a continuation
};

SampleReading ReadSample(const uint8_t* bytes, size_t size);

}  // namespace h264
