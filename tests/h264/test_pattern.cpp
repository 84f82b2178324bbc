/*
 * Draws I420 frames from the size and frame number alone, so equal arguments give equal bytes. One
 * routine fills all three planes, with shapes and motion halved for chroma and a different seed
 * for each plane. Later shapes overwrite earlier ones, so the drawing order matters.
 */
#include "test_pattern.h"

#include <algorithm>
#include <cstddef>

namespace {

struct Plane {
  uint8_t* data;
  int width;
  int height;
  uint8_t& at(int x, int y) {
    return data[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
};

void FillPlane(Plane p, int scale, int t, int seed) {
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x) p.at(x, y) = static_cast<uint8_t>(x + 2 * y + seed);

  // Black block, top left.
  for (int y = 0; y < std::min(p.height, 40 / scale); ++y)
    for (int x = 0; x < std::min(p.width, 100 / scale); ++x) p.at(x, y) = 0;

  // Moving square, textured with the frame number.
  const int side = 48 / scale;
  // Strictly larger planes keep both divisors above zero, and the remainder keeps the square
  // inside: 176 wide at t = 20, left is 140 % 128 = 12.
  if (p.width > side && p.height > side) {
    const int left = (7 * t / scale) % (p.width - side);
    const int top = (5 * t / scale) % (p.height - side);
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x) p.at(left + x, top + y) = static_cast<uint8_t>(x * y + 11 * t + seed);
  }

  // Bottom-right patch (partly in cropped macroblocks), new every third frame.
  const int patch = 20 / scale;
  for (int y = std::max(0, p.height - patch); y < p.height; ++y)
    for (int x = std::max(0, p.width - patch); x < p.width; ++x)
      p.at(x, y) = static_cast<uint8_t>(37 * (t / 3) + x - y + seed);
}

}  // namespace

std::vector<uint8_t> MovingPatternFrame(int width, int height, int frameIndex) {
  const int t = frameIndex % 10 == 9 ? frameIndex - 1 : frameIndex;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t> frame(luma + luma / 2);
  FillPlane({frame.data(), width, height}, 1, t, 0);
  // At 176x144 luma takes 25344 bytes, so the chroma planes start at 25344 and 31680.
  FillPlane({frame.data() + luma, width / 2, height / 2}, 2, t, 90);
  FillPlane({frame.data() + luma + luma / 4, width / 2, height / 2}, 2, t, 170);
  return frame;
}
