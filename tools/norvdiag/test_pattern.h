// The diagnosis's input: I420 pictures of a square that moves over a still,
// textured background, so that an encoder codes both changed and unchanged
// areas. Pure code.
#pragma once

#include <cstdint>
#include <vector>

namespace norvdiag {

std::vector<uint8_t> PatternPicture(int width, int height, int index);

}  // namespace norvdiag
