/*
 * Computes the size of an I420 picture and draws one from its index alone, so equal arguments give
 * equal bytes.
 */
#include "tools/norvdiag/core/test_pattern.h"

#include <algorithm>

namespace norvdiag {

size_t PatternPictureBytes(int width, int height) { return static_cast<size_t>(width) * height * 3 / 2; }

void DrawPatternPicture(int width, int height, int index, uint8_t* picture) {
  const size_t luma = static_cast<size_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      picture[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(16 + ((x ^ y) & 0x7F));
  }
  const int side = std::max(2, std::min(width, height) / 4);
  // The modulus keeps the whole square inside: at 640x360 its side is 90, so left stays within 0
  // to 550. The index must not be negative.
  const int left = (index * 6) % (width - side + 1);
  const int top = (index * 2) % (height - side + 1);
  for (int y = top; y < top + side; ++y) {
    for (int x = left; x < left + side; ++x) picture[static_cast<size_t>(y) * width + x] = 235;
  }
  std::fill(picture + luma, picture + luma * 5 / 4, static_cast<uint8_t>(96 + (index & 31)));
  std::fill(picture + luma * 5 / 4, picture + PatternPictureBytes(width, height), 160);
}

}  // namespace norvdiag
