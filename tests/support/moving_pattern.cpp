/*
 * Computes each picture from its index alone, with no randomness, so equal arguments give equal
 * bytes. A frame is one buffer holding the Y plane, then U, then V, the chroma planes at half
 * width and height.
 */
#include "tests/support/moving_pattern.h"

#include <algorithm>
#include <utility>

std::vector<std::vector<uint8_t>> MovingPatternFrames(int width, int height, int count) {
  std::vector<std::vector<uint8_t>> frames;
  const int cw = width / 2, ch = height / 2;
  for (int n = 0; n < count; ++n) {
    // For 16 x 16 this is 384 bytes: 256 of Y and 64 each of U and V.
    std::vector<uint8_t> f(static_cast<size_t>(width) * height * 3 / 2);
    uint8_t* y = f.data();
    uint8_t* u = y + width * height;
    uint8_t* v = u + cw * ch;
    for (int r = 0; r < height; ++r)
      for (int c = 0; c < width; ++c) y[r * width + c] = static_cast<uint8_t>((r * 3 + c * 5) & 0xFF);
    const int side = std::min(24, std::min(width, height) / 2);
    // The square moves 7 right and 3 down per frame and wraps before leaving the picture: with
    // width 64 and side 24, frame 6 has x0 = 42 % 40 = 2.
    const int x0 = (n * 7) % (width - side), y0 = (n * 3) % (height - side);
    for (int r = 0; r < side; ++r)
      for (int c = 0; c < side; ++c) y[(y0 + r) * width + x0 + c] = static_cast<uint8_t>(255 - ((r + c + n) & 0x3F));
    for (int r = 0; r < ch; ++r)
      for (int c = 0; c < cw; ++c) {
        // Four columns wide, moving two columns left per frame and wrapping at the edge.
        bool bar = ((c + n * 2) % cw) < 4;
        u[r * cw + c] = bar ? 40 : static_cast<uint8_t>(128 + (r & 15));
        v[r * cw + c] = bar ? 200 : static_cast<uint8_t>(128 - (c & 15));
      }
    frames.push_back(std::move(f));
  }
  return frames;
}
