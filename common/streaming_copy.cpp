#include "common/streaming_copy.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kStoreAlignment = 16;
constexpr size_t kLineBytes = 64;

// to is aligned to 16 bytes; bytes is a multiple of a line. Every machine this
// runs on has SSE2, also where the 32-bit build does not assume it.
__attribute__((target("sse2"))) void StreamLines(uint8_t* to, const uint8_t* from, size_t bytes) {
  for (size_t i = 0; i < bytes; i += kLineBytes) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 16));
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 32));
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 48));
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i), a);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 16), b);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 32), c);
    _mm_stream_si128(reinterpret_cast<__m128i*>(to + i + 48), d);
  }
  // Streaming stores are weakly ordered: the fence puts them before the
  // store that tells the reader the memory is ready.
  _mm_sfence();
}

}  // namespace

void CopyToShared(void* destination, const void* source, size_t bytes) {
  if (bytes == 0) return;
  if (bytes < kStreamingCopyLeast) {
    std::memcpy(destination, source, bytes);
    return;
  }
  StreamToShared(destination, source, bytes);
}

void StreamToShared(void* destination, const void* source, size_t bytes) {
  auto* to = static_cast<uint8_t*>(destination);
  const auto* from = static_cast<const uint8_t*>(source);
  if (bytes == 0) return;
  const size_t unaligned = (kStoreAlignment - reinterpret_cast<uintptr_t>(to) % kStoreAlignment) % kStoreAlignment;
  const size_t head = unaligned < bytes ? unaligned : bytes;
  std::memcpy(to, from, head);
  const size_t body = (bytes - head) / kLineBytes * kLineBytes;
  StreamLines(to + head, from + head, body);
  std::memcpy(to + head + body, from + head + body, bytes - head - body);
}
