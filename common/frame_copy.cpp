#include "common/frame_copy.h"

#include <emmintrin.h>

#include <cstring>
#include <limits>

#include "common/streaming_copy.h"

namespace {

constexpr size_t kStoreAlignment = 16;
// Pairs taken in one step: two 16-byte loads, one 16-byte store per plane.
constexpr size_t kPairsPerStep = 16;

size_t Misalignment(const uint8_t* p) { return reinterpret_cast<uintptr_t>(p) % kStoreAlignment; }

void CopyPlane(uint8_t* to, const uint8_t* from, size_t bytes, bool stream) {
  if (stream) {
    StreamToShared(to, from, bytes);
  } else if (bytes != 0) {
    std::memcpy(to, from, bytes);
  }
}

// The edges, and what is too short for a step.
void SplitPairs(const uint8_t* pairs, uint8_t* u, uint8_t* v, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    u[i] = pairs[2 * i];
    v[i] = pairs[2 * i + 1];
  }
}

// count is a multiple of kPairsPerStep; a plane that streams is 16-aligned.
// Every machine this runs on has SSE2, also where the 32-bit build does not
// assume it.
template <bool kStreamU, bool kStreamV>
__attribute__((target("sse2"))) void SplitPairSteps(const uint8_t* pairs, uint8_t* u, uint8_t* v, size_t count) {
  const __m128i lowBytes = _mm_set1_epi16(0x00FF);
  for (size_t i = 0; i < count; i += kPairsPerStep) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pairs + 2 * i + 16));
    // Each 16-bit lane holds one pair, U in its low byte: the low bytes and
    // the high bytes, narrowed, are the two planes' next 16 bytes.
    const __m128i us = _mm_packus_epi16(_mm_and_si128(a, lowBytes), _mm_and_si128(b, lowBytes));
    const __m128i vs = _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    if constexpr (kStreamU) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(u + i), us);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(u + i), us);
    }
    if constexpr (kStreamV) {
      _mm_stream_si128(reinterpret_cast<__m128i*>(v + i), vs);
    } else {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(v + i), vs);
    }
  }
  // Streaming stores are weakly ordered: the fence puts them before the
  // store that tells the reader the slot is ready.
  if constexpr (kStreamU || kStreamV) _mm_sfence();
}

// NV12's plane of pairs into I420's U and V planes. The planes lie count
// bytes apart, so both can take streaming stores only when count is a
// multiple of 16; otherwise U streams and V takes plain stores.
void SplitChroma(const uint8_t* pairs, uint8_t* u, uint8_t* v, size_t count, bool stream) {
  const size_t unaligned = stream ? (kStoreAlignment - Misalignment(u)) % kStoreAlignment : 0;
  const size_t head = unaligned < count ? unaligned : count;
  SplitPairs(pairs, u, v, head);
  const size_t steps = (count - head) / kPairsPerStep * kPairsPerStep;
  const uint8_t* from = pairs + 2 * head;
  uint8_t* toU = u + head;
  uint8_t* toV = v + head;
  if (!stream) {
    SplitPairSteps<false, false>(from, toU, toV, steps);
  } else if (Misalignment(toV) == 0) {
    SplitPairSteps<true, true>(from, toU, toV, steps);
  } else {
    SplitPairSteps<true, false>(from, toU, toV, steps);
  }
  SplitPairs(from + 2 * steps, toU + steps, toV + steps, count - head - steps);
}

}  // namespace

bool IsInputFormat(uint32_t value) {
  return value == NORV_FORMAT_I420 || value == NORV_FORMAT_NV12 || value == NORV_FORMAT_YV12;
}

size_t PackedFrameLength(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  // At most 1.5 * 2^62: no overflow in 64 bits.
  const uint64_t luma = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t chroma = static_cast<uint64_t>(width / 2) * static_cast<uint64_t>(height / 2);
  const uint64_t length = luma + 2 * chroma;
  if constexpr (sizeof(size_t) < sizeof(uint64_t)) {
    if (length > std::numeric_limits<size_t>::max()) return 0;
  }
  return static_cast<size_t>(length);
}

bool CopyFrameToI420(InputFormat format, const uint8_t* source, size_t sourceLength, int width, int height,
                     uint8_t* destination) {
  const size_t length = PackedFrameLength(width, height);
  if (!IsInputFormat(static_cast<uint32_t>(format)) || length == 0 || sourceLength != length || source == nullptr ||
      destination == nullptr) {
    return false;
  }
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
  // Decided for the whole frame, as the I420 copy decides it, not per plane.
  const bool stream = length >= kStreamingCopyLeast;
  switch (format) {
    case InputFormat::kI420:
      CopyToShared(destination, source, length);
      break;
    case InputFormat::kNV12:
      CopyPlane(destination, source, luma, stream);
      SplitChroma(source + luma, destination + luma, destination + luma + chroma, chroma, stream);
      break;
    case InputFormat::kYV12:
      // The source in order: its V plane first.
      CopyPlane(destination, source, luma, stream);
      CopyPlane(destination + luma + chroma, source + luma, chroma, stream);
      CopyPlane(destination + luma, source + luma + chroma, chroma, stream);
      break;
  }
  return true;
}
