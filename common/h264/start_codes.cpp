#include "common/h264/start_codes.h"

#include <cstring>

namespace h264 {

// memchr finds the candidate 01 bytes; only they are checked for the two zeros.
size_t NextStartCode(const uint8_t* bytes, size_t from, size_t size) {
  for (size_t i = from; i + 3 <= size;) {
    const void* one = std::memchr(bytes + i + 2, 1, size - (i + 2));
    if (one == nullptr) return size;
    size_t at = static_cast<size_t>(static_cast<const uint8_t*>(one) - bytes);
    if (bytes[at - 1] == 0 && bytes[at - 2] == 0) return at - 2;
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

std::vector<NalUnitSpan> SplitNalUnits(const uint8_t* bytes, size_t size) {
  std::vector<NalUnitSpan> units;
  size_t code = NextStartCode(bytes, 0, size);
  size_t begin = code > 0 && code < size && bytes[code - 1] == 0 ? code - 1 : code;
  while (code + 3 < size) {
    size_t header = code + 3;
    size_t next = NextStartCode(bytes, header, size);
    size_t end = next;
    if (next + 3 >= size) {
      end = size;
    } else if (next - 1 > header && bytes[next - 1] == 0) {
      end = next - 1;
    }
    units.push_back(NalUnitSpan{begin, header, end});
    begin = end;
    code = next;
  }
  return units;
}

}  // namespace h264
