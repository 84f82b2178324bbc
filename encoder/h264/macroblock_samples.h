#pragma once
// Macroblock access to a tightly packed I420 frame: whether a macroblock (or
// a whole row of them) equals the same place of another frame, and its 384
// PCM samples in coding order (16x16 Y, 8x8 Cb, 8x8 Cr). Samples outside the
// picture (frames cropped from a multiple of 16) are padding and take part
// in neither comparison nor copying.
#include <cstddef>
#include <cstdint>

constexpr size_t kPcmSamplesPerMb = 384;
constexpr uint8_t kPaddingSample = 0x80;

struct I420Geometry {
  int width = 0;
  int height = 0;
  int widthInMbs = 0;
  int heightInMbs = 0;
  size_t lumaSize = 0;
  size_t chromaSize = 0;
  size_t frameSize = 0;

  static I420Geometry ForSize(int width, int height);
};

// Rows of macroblock row `mbY` (all planes) equal in a and b.
bool MacroblockRowUnchanged(const I420Geometry& g, const uint8_t* a, const uint8_t* b, int mbY);

bool MacroblockUnchanged(const I420Geometry& g, const uint8_t* a, const uint8_t* b, int mbX, int mbY);

// The macroblock's samples of `frame` into pcm (kPcmSamplesPerMb bytes), and
// its picture samples also into the same place of `keep` unless it is null.
void CopyMacroblock(const I420Geometry& g, const uint8_t* frame, int mbX, int mbY, uint8_t* pcm, uint8_t* keep);
