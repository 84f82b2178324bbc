#pragma once
// One slice of the lossless stream, header and data, over macroblocks
// [firstMb, endMb) in raster order. IDR and B slices code every macroblock
// as I_PCM; P slices skip each macroblock equal to the reference picture's
// (the previous reference in decoding order) and code the others as I_PCM.
#include <cstdint>

#include "encoder/h264/macroblock_samples.h"

class BitWriter;

enum class PictureKind { kIdr, kP, kB };

struct SliceHeaderValues {
  PictureKind kind = PictureKind::kIdr;
  int firstMb = 0;
  uint32_t frameNum = 0;
  int log2MaxFrameNum = 4;
  uint32_t idrPicId = 0;
  int log2MaxPocLsb = 0;  // 0: pic_order_cnt_type 2, no pic_order_cnt_lsb
  uint32_t pocLsb = 0;
};

void WriteSliceHeader(BitWriter& bits, const SliceHeaderValues& values);

// Every macroblock I_PCM, with the mb_type of an I or a B slice.
void WritePcmSliceData(BitWriter& bits, const I420Geometry& g, const uint8_t* frame, int firstMb, int endMb,
                       PictureKind kind);

// Skips what equals `reference` and codes the rest as I_PCM, copying it into
// `reference`, which then holds the picture as the decoder has it.
void WritePSliceData(BitWriter& bits, const I420Geometry& g, const uint8_t* frame, uint8_t* reference, int firstMb,
                     int endMb);
