/*
 * Finds Annex B start codes and walks a buffer unit by unit. NalUnitReader always looks one code
 * ahead: the next code fixes the current unit's end, which becomes the next unit's begin. The
 * searches return size for no match, and Next takes that as the end of the stream.
 */
#include "common/h264/start_codes.h"

#include <cstring>

namespace h264 {

// memchr finds the candidate 01 bytes; only they are checked for the two
// zeros. A code whose type byte would lie past the end is none.
size_t NextStartCode(const uint8_t* bytes, size_t from, size_t size) {
  for (size_t i = from; i + 3 < size;) {
    // Covers bytes i + 2 to size - 2, so a hit has two bytes before it and at least one after it.
    const void* one = std::memchr(bytes + i + 2, 1, size - 1 - (i + 2));
    if (one == nullptr) return size;
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - bytes);
    if (bytes[at - 1] == 0 && bytes[at - 2] == 0) return at - 2;
    // The next search starts at i + 2, which is at + 1, just past the rejected byte.
    i = at - 1;
  }
  return size;
}

size_t StartCodeInWindow(const uint8_t* bytes, size_t size, size_t window) {
  size_t limit = size < window ? size : window;
  for (size_t i = 0; i + 3 < limit; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
  }
  return size;
}

size_t UnitPayloadEnd(const uint8_t* bytes, const NalUnitSpan& unit) {
  size_t end = unit.end;
  while (end > unit.header && bytes[end - 1] == 0) --end;
  return end;
}

namespace {

// Stops at one byte, so a header byte that is itself zero is kept.
size_t WithoutTrailingZeros(const uint8_t* unit, size_t size) {
  while (size > 1 && unit[size - 1] == 0) --size;
  return size;
}

}  // namespace

bool SameUnitBytes(const uint8_t* a, size_t aSize, const uint8_t* b, size_t bSize) {
  aSize = WithoutTrailingZeros(a, aSize);
  bSize = WithoutTrailingZeros(b, bSize);
  return aSize == bSize && std::memcmp(a, b, aSize) == 0;
}

NalUnitReader::NalUnitReader(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {
  code_ = NextStartCode(bytes, 0, size);
  begin_ = code_ > 0 && code_ < size && bytes[code_ - 1] == 0 ? code_ - 1 : code_;
}

bool NalUnitReader::Next(NalUnitSpan& unit) {
  if (code_ + 3 >= size_) return false;
  size_t header = code_ + 3;
  size_t next = NextStartCode(bytes_, header + 1, size_);
  size_t end = next;
  if (next + 3 >= size_) {
    end = size_;
  } else if (next - 1 > header && bytes_[next - 1] == 0) {
    // In 00 00 01 65 AA 00 00 00 01 41 the next code is at 6 and byte 5 is zero, so this unit ends
    // at 5 and the next begins there.
    end = next - 1;
  }
  unit = NalUnitSpan{begin_, header, end};
  begin_ = end;
  code_ = next;
  return true;
}

std::vector<NalUnitSpan> SplitNalUnits(const uint8_t* bytes, size_t size) {
  std::vector<NalUnitSpan> units;
  NalUnitReader reader(bytes, size);
  for (NalUnitSpan unit; reader.Next(unit);) units.push_back(unit);
  return units;
}

}  // namespace h264
