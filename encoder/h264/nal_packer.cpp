#include "encoder/h264/nal_packer.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the word-wise zero search assumes a little-endian machine"
#endif

namespace {

constexpr uint64_t kLows = 0x7F7F7F7F7F7F7F7Full;

// 0x80 in exactly the bytes of `word` that are zero.
inline uint64_t ZeroBytes(uint64_t word) { return ~(((word & kLows) + kLows) | word | kLows); }

// Index of the first byte at or after i that starts a pair of zero bytes
// within a block, or of a zero that is its block's last byte (its partner
// would be in the next block); with none, the start of the last few bytes
// (fewer than 8) that no block covers. Never beyond size.
inline size_t SkipToZeroPair(const uint8_t* data, size_t size, size_t i) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 32 <= size) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + 16));
    const uint32_t zeros = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, zero))) |
                           (static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, zero))) << 16);
    const uint32_t pairs = (zeros & (zeros >> 1)) | (zeros & 0x80000000u);
    if (pairs != 0) return i + static_cast<size_t>(__builtin_ctz(pairs));
    i += 32;
  }
#endif
  while (i + 8 <= size) {
    uint64_t word;
    std::memcpy(&word, data + i, sizeof word);
    const uint64_t zeros = ZeroBytes(word);
    const uint64_t pairs = (zeros & (zeros >> 8)) | (zeros & (0x80ull << 56));
    if (pairs != 0) return i + static_cast<size_t>(__builtin_ctzll(pairs)) / 8;
    i += 8;
  }
  return i;
}

inline bool EndsInZeroPair(const uint8_t* data, size_t size) {
  return size >= 2 && data[size - 1] == 0 && data[size - 2] == 0;
}

}  // namespace

size_t FindEscapePoint(const uint8_t* rbsp, size_t size, size_t from) {
  size_t i = from;
  int zeros = 0;
  while (i < size) {
    // Only two zero bytes in a row can start a forbidden pattern.
    if (zeros == 0) i = SkipToZeroPair(rbsp, size, i);
    if (i >= size) break;
    const uint8_t byte = rbsp[i];
    if (zeros >= 2 && byte <= 3) return i;
    zeros = byte == 0 ? zeros + 1 : 0;
    ++i;
  }
  return size;
}

size_t EscapeRbsp(const uint8_t* rbsp, size_t size, uint8_t* dst) {
  size_t out = 0;
  size_t i = 0;
  int zeros = 0;
  while (i < size) {
    if (zeros == 0) {
      // Clean up to the next zero pair: one bulk copy.
      const size_t next = SkipToZeroPair(rbsp, size, i);
      if (next != i) std::memcpy(dst + out, rbsp + i, next - i);
      out += next - i;
      i = next;
      if (i == size) break;
    }
    const uint8_t byte = rbsp[i++];
    if (zeros >= 2 && byte <= 3) {
      dst[out++] = 3;
      zeros = 0;
    }
    dst[out++] = byte;
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  if (out >= 2 && dst[out - 1] == 0 && dst[out - 2] == 0) dst[out++] = 3;
  return out;
}

void WriteNalPrefix(uint8_t* dst, int nalRefIdc, int nalType) {
  dst[0] = 0;
  dst[1] = 0;
  dst[2] = 0;
  dst[3] = 1;
  dst[4] = static_cast<uint8_t>(((nalRefIdc & 3) << 5) | (nalType & 31));
}

NalView PackNal(uint8_t* buffer, size_t rbspSize, int nalRefIdc, int nalType, uint8_t* spare) {
  const uint8_t* rbsp = buffer + kNalPrefixSize;
  const size_t first = FindEscapePoint(rbsp, rbspSize, 0);
  if (first == rbspSize && !EndsInZeroPair(rbsp, rbspSize)) {
    WriteNalPrefix(buffer, nalRefIdc, nalType);
    return {buffer, kNalPrefixSize + rbspSize};
  }
  // The part before the first escape is already known to be clean.
  WriteNalPrefix(spare, nalRefIdc, nalType);
  uint8_t* out = spare + kNalPrefixSize;
  if (first != 0) std::memcpy(out, rbsp, first);
  size_t size = first;
  out[size++] = 3;  // before rbsp[first], or after a final 00 00
  if (first != rbspSize) size += EscapeRbsp(rbsp + first, rbspSize - first, out + size);
  return {spare, kNalPrefixSize + size};
}
