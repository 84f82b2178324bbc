/*
 * Compares macroblocks between two I420 frames and copies their samples out for PCM coding. Both
 * jobs turn a macroblock position into one clipped block per plane, then take a fixed-size path
 * when the block lies wholly inside the picture and a clipped path at the right and bottom edges.
 * Copying pads the clipped part, so the output is 384 bytes whatever the position. The optional
 * second destination receives picture samples only, which lets a caller bring a reference frame up
 * to date while it codes. No state is held between calls.
 */
#include "encoder/h264/macroblock_samples.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// One plane's view of a macroblock: its top-left sample, the stride, and how
// much of its size x size block lies inside the picture.
struct Block {
  size_t offset;
  size_t stride;
  int cols;
  int rows;
};

// The position must be inside the macroblock grid, or cols and rows stop being positive. For a
// plane 1080 rows high, size 16 and mbY 67, y is 1072 and rows is min(16, 8) = 8.
Block PlaneBlock(int planeWidth, int planeHeight, int size, int mbX, int mbY) {
  const int x = mbX * size;
  const int y = mbY * size;
  return {static_cast<size_t>(y) * static_cast<size_t>(planeWidth) + static_cast<size_t>(x),
          static_cast<size_t>(planeWidth), std::min(size, planeWidth - x), std::min(size, planeHeight - y)};
}

#if defined(__SSE2__)
inline __m128i LoadRow(const uint8_t* p, std::integral_constant<int, 16>) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
// Loads 8 bytes and zeroes the upper half of the register, so those lanes compare equal and the
// full 0xFFFF mask still means equality. It also keeps the read inside the 8-sample row.
inline __m128i LoadRow(const uint8_t* p, std::integral_constant<int, 8>) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}
#endif

template <int Size>
bool SameFullBlock(const uint8_t* a, const uint8_t* b, size_t stride) {
#if defined(__SSE2__)
  __m128i same = _mm_set1_epi8(-1);
  for (int r = 0; r < Size; ++r, a += stride, b += stride) {
    same = _mm_and_si128(same, _mm_cmpeq_epi8(LoadRow(a, std::integral_constant<int, Size>()),
                                              LoadRow(b, std::integral_constant<int, Size>())));
  }
  return _mm_movemask_epi8(same) == 0xFFFF;
#else
  uint64_t diff = 0;
  for (int r = 0; r < Size; ++r, a += stride, b += stride) {
    for (int c = 0; c < Size; c += 8) {
      uint64_t wa, wb;
      std::memcpy(&wa, a + c, 8);
      std::memcpy(&wb, b + c, 8);
      diff |= wa ^ wb;
    }
  }
  return diff == 0;
#endif
}

// memcmp(a, b, n) == 0, a block of words at a time (the C library's memcmp
// is not always a fast one, and only equality is asked here).
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 64 <= n; i += 64) {
    __m128i same = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i)),
                                  _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i)));
    for (size_t k = 16; k < 64; k += 16) {
      same = _mm_and_si128(same, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i + k)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i + k))));
    }
    if (_mm_movemask_epi8(same) != 0xFFFF) return false;
  }
#endif
  for (; i + 8 <= n; i += 8) {
    uint64_t wa, wb;
    std::memcpy(&wa, a + i, 8);
    std::memcpy(&wb, b + i, 8);
    if (wa != wb) return false;
  }
  // Fewer than 8 bytes are left: with SSE2, n = 77 goes as 64 + 8 + 5. When n is 0 no loop runs
  // and the result is true.
  for (; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

template <int Size>
bool SameBlock(const uint8_t* a, const uint8_t* b, const Block& k) {
  a += k.offset;
  b += k.offset;
  if (k.cols == Size && k.rows == Size) return SameFullBlock<Size>(a, b, k.stride);
  for (int r = 0; r < k.rows; ++r, a += k.stride, b += k.stride) {
    if (!SameBytes(a, b, static_cast<size_t>(k.cols))) return false;
  }
  return true;
}

// Writes Size x Size bytes to pcm and returns the position after them, so calls for successive
// planes can be chained. keep is laid out like src, with the picture's stride, while pcm is packed
// with a stride of Size.
template <int Size, bool Keep>
uint8_t* CopyBlock(const uint8_t* src, uint8_t* keep, const Block& k, uint8_t* pcm) {
  src += k.offset;
  if (Keep) keep += k.offset;
  if (k.cols == Size && k.rows == Size) {
    for (int r = 0; r < Size; ++r, src += k.stride, pcm += Size) {
      std::memcpy(pcm, src, Size);
      if (Keep) {
        std::memcpy(keep, src, Size);
        keep += k.stride;
      }
    }
    return pcm;
  }
  const size_t cols = static_cast<size_t>(k.cols);
  for (int r = 0; r < Size; ++r, pcm += Size) {
    // Rows below the picture are padding alone; src and keep stay where they are, since nothing
    // may be read or written there.
    if (r < k.rows) {
      std::memcpy(pcm, src, cols);
      std::memset(pcm + cols, kPaddingSample, Size - cols);
      if (Keep) {
        std::memcpy(keep, src, cols);
        keep += k.stride;
      }
      src += k.stride;
    } else {
      std::memset(pcm, kPaddingSample, Size);
    }
  }
  return pcm;
}

template <bool Keep>
void CopyPlanes(const I420Geometry& g, const uint8_t* frame, int mbX, int mbY, uint8_t* pcm, uint8_t* keep) {
  const Block luma = PlaneBlock(g.width, g.height, 16, mbX, mbY);
  const Block chroma = PlaneBlock(g.width / 2, g.height / 2, 8, mbX, mbY);
  const size_t v = g.lumaSize + g.chromaSize;
  pcm = CopyBlock<16, Keep>(frame, keep, luma, pcm);
  // Offsets are added to keep only when it is in use, because arithmetic on a null pointer is
  // undefined.
  pcm = CopyBlock<8, Keep>(frame + g.lumaSize, Keep ? keep + g.lumaSize : nullptr, chroma, pcm);
  CopyBlock<8, Keep>(frame + v, Keep ? keep + v : nullptr, chroma, pcm);
}

}  // namespace

I420Geometry I420Geometry::ForSize(int width, int height) {
  I420Geometry g;
  g.width = width;
  g.height = height;
  g.widthInMbs = (width + 15) / 16;
  g.heightInMbs = (height + 15) / 16;
  g.lumaSize = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Equals (width / 2) * (height / 2) when both sizes are even: 1920x1080 gives 2073600 luma
  // samples, 518400 per chroma plane and 3110400 in all.
  g.chromaSize = g.lumaSize / 4;
  g.frameSize = g.lumaSize + 2 * g.chromaSize;
  return g;
}

bool MacroblockRowUnchanged(const I420Geometry& g, const uint8_t* a, const uint8_t* b, int mbY) {
  const size_t lumaWidth = static_cast<size_t>(g.width);
  const size_t chromaWidth = lumaWidth / 2;
  const int lumaTop = mbY * 16;
  const int chromaTop = mbY * 8;
  const size_t lumaRows = static_cast<size_t>(std::min(16, g.height - lumaTop));
  const size_t chromaRows = static_cast<size_t>(std::min(8, g.height / 2 - chromaTop));
  const size_t lumaAt = static_cast<size_t>(lumaTop) * lumaWidth;
  const size_t chromaAt = static_cast<size_t>(chromaTop) * chromaWidth;
  const size_t chromaBytes = chromaRows * chromaWidth;
  const size_t v = g.lumaSize + g.chromaSize;
  // The planes are tightly packed, so a macroblock row is one contiguous run in each plane and
  // takes a single comparison there. Luma goes first, and a difference in it skips chroma.
  return SameBytes(a + lumaAt, b + lumaAt, lumaRows * lumaWidth) &&
         SameBytes(a + g.lumaSize + chromaAt, b + g.lumaSize + chromaAt, chromaBytes) &&
         SameBytes(a + v + chromaAt, b + v + chromaAt, chromaBytes);
}

bool MacroblockUnchanged(const I420Geometry& g, const uint8_t* a, const uint8_t* b, int mbX, int mbY) {
  const Block luma = PlaneBlock(g.width, g.height, 16, mbX, mbY);
  const Block chroma = PlaneBlock(g.width / 2, g.height / 2, 8, mbX, mbY);
  return SameBlock<16>(a, b, luma) && SameBlock<8>(a + g.lumaSize, b + g.lumaSize, chroma) &&
         SameBlock<8>(a + g.lumaSize + g.chromaSize, b + g.lumaSize + g.chromaSize, chroma);
}

void CopyMacroblock(const I420Geometry& g, const uint8_t* frame, int mbX, int mbY, uint8_t* pcm, uint8_t* keep) {
  if (keep != nullptr)
    CopyPlanes<true>(g, frame, mbX, mbY, pcm, keep);
  else
    CopyPlanes<false>(g, frame, mbX, mbY, pcm, nullptr);
}
