#pragma once
// Sequence and picture parameter sets of the lossless stream: one reference
// frame, frame cropping for sizes that are not multiples of 16, VUI with
// aspect, timing and the bitstream restriction. Without B pictures: baseline
// profile, pic_order_cnt_type 2 and no reordering (so decoders output every
// frame at once); with them: main profile (CAVLC), pic_order_cnt_type 0 and
// one frame of reordering.
#include <cstddef>
#include <cstdint>

#include "encoder/h264/vui_values.h"

struct SequenceValues {
  int widthInMbs = 0;
  int heightInMbs = 0;
  int cropRight = 0;   // frame_crop_right_offset, in 2-pixel units
  int cropBottom = 0;  // frame_crop_bottom_offset, in 2-pixel units
  int levelIdc = 0;
  int log2MaxFrameNum = 4;
  int log2MaxPocLsb = 0;  // 0: no B pictures, pic_order_cnt_type 2
  VuiAspect aspect;
  VuiTiming timing;
};

// max_dec_frame_buffering: the reference picture, and with B pictures the
// next reference while it waits for their output.
int MaxDecFrameBuffering(const SequenceValues& values);

// Both write the RBSP into rbsp (capacity bytes) and return its size, or 0
// when it does not fit.
size_t WriteSequenceParameterSet(const SequenceValues& values, uint8_t* rbsp, size_t capacity);
size_t WritePictureParameterSet(uint8_t* rbsp, size_t capacity);

// Enough for either RBSP.
constexpr size_t kMaxParameterSetSize = 64;
