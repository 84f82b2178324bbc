/*
 * Builds one I420 picture from its size and index alone, so equal arguments give equal bytes: a
 * fixed XOR texture, a bright square placed by the index, then two flat chroma planes.
 */
#include "tools/norvdiag/test_pattern.h"

#include <algorithm>

namespace norvdiag {

std::vector<uint8_t> PatternPicture(int width, int height, int index) {
  const size_t luma = static_cast<size_t>(width) * height;
  std::vector<uint8_t> picture(luma * 3 / 2);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      picture[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(16 + ((x ^ y) & 0x7F));
  }
  const int side = std::max(2, std::min(width, height) / 4);
  // The remainder keeps the square inside: at 640x480 side is 120, so index 87 gives 522 % 521 =
  // 1.
  const int left = (index * 6) % (width - side + 1);
  const int top = (index * 2) % (height - side + 1);
  for (int y = top; y < top + side; ++y) {
    for (int x = left; x < left + side; ++x) picture[static_cast<size_t>(y) * width + x] = 235;
  }
  std::fill(picture.begin() + static_cast<std::ptrdiff_t>(luma),
            picture.begin() + static_cast<std::ptrdiff_t>(luma * 5 / 4), static_cast<uint8_t>(96 + (index & 31)));
  std::fill(picture.begin() + static_cast<std::ptrdiff_t>(luma * 5 / 4), picture.end(), 160);
  return picture;
}

}  // namespace norvdiag
