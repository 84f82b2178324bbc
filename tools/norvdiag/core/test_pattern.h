// The diagnosis's input: I420 pictures of a square that moves over a still,
// textured background, so that an encoder codes both changed and unchanged
// areas. Pure code.
#pragma once

#include <cstddef>
#include <cstdint>

namespace norvdiag {

// The bytes of one picture of an even size.
size_t PatternPictureBytes(int width, int height);

// Draws picture `index` into PatternPictureBytes(width, height) bytes: a
// caller that draws into one buffer again and again allocates nothing per
// picture, which counts at 4096x2304.
void DrawPatternPicture(int width, int height, int index, uint8_t* picture);

}  // namespace norvdiag
