// Annex B start codes: 00 00 01, or 00 00 00 01 whose leading zero belongs
// to the unit that follows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264 {

// Offset of the first 00 00 01 at or after `from` with a byte after it;
// size when there is none.
size_t NextStartCode(const uint8_t* bytes, size_t from, size_t size);

// Offset of the first 00 00 01 whose following byte lies within the first
// min(size, window) bytes; size when there is none.
size_t StartCodeInWindow(const uint8_t* bytes, size_t size, size_t window);

struct NalUnitSpan {
  size_t begin;   // the start code, a four-byte code's leading zero included
  size_t header;  // the NAL header byte
  size_t end;     // the next unit's begin, or the end of the bytes
  int startCodeBytes() const { return static_cast<int>(header - begin); }
};

// Where the unit's own bytes end: the zero bytes before `end` belong to the
// next start code or trail the stream. `header` when the unit is nothing but
// zeros, and so no unit at all.
size_t UnitPayloadEnd(const uint8_t* bytes, const NalUnitSpan& unit);

// Whether two units, each from its NAL header byte on, hold the same bytes;
// trailing zero bytes (which belong to no unit's payload) do not count.
bool SameUnitBytes(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize);

// The units of Annex B bytes one at a time, allocating nothing.
class NalUnitReader {
 public:
  NalUnitReader(const uint8_t* bytes, size_t size);
  // False once there is no further unit.
  bool Next(NalUnitSpan& unit);

 private:
  const uint8_t* bytes_;
  size_t size_;
  size_t code_;   // the next unit's 00 00 01
  size_t begin_;  // where the next unit begins
};

// The units of Annex B bytes, in order. Bytes before the first start code
// belong to no unit; bytes without a start code give none. A start code at
// the very end, with no header byte after it, ends the unit before it.
std::vector<NalUnitSpan> SplitNalUnits(const uint8_t* bytes, size_t size);

}  // namespace h264
