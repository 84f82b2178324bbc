// An access unit in Annex B as an MP4 sample holds it: each NAL unit behind
// a four-byte length instead of its start code, with the zero bytes that
// trail a unit (trailing_zero_8bits, a four-byte code's leading zero) left
// out. Every unit is kept: in-band parameter sets are allowed in an 'avc1'
// track (a stream that changes its sets needs them), and delimiters, SEI
// and the rest are the stream's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp4 {

constexpr size_t kUnitLengthBytes = 4;

struct UnitBytes {
  size_t begin;  // the NAL header byte
  size_t end;    // after the unit's last byte that is not a trailing zero
};

// The units of `annexB`, appended to `units` (cleared first). False when
// the bytes are no Annex B access unit: no unit in them, or bytes other than
// zeros before the first start code.
bool FindSampleUnits(const uint8_t* annexB, size_t size, std::vector<UnitBytes>& units);

// The sample's size with a length before each unit.
uint64_t SampleSize(const std::vector<UnitBytes>& units);

}  // namespace mp4
