#pragma once
// Sequence and picture parameter sets of the lossless stream: baseline
// profile, pic_order_cnt_type 2, one reference frame, frame cropping for
// sizes that are not multiples of 16, VUI with aspect, timing and a
// no-reordering restriction (so decoders output every frame at once).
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
    VuiAspect aspect;
    VuiTiming timing;
};

// Both write the RBSP into rbsp (capacity bytes) and return its size, or 0
// when it does not fit.
size_t WriteSequenceParameterSet(const SequenceValues& values, uint8_t* rbsp, size_t capacity);
size_t WritePictureParameterSet(uint8_t* rbsp, size_t capacity);

// Enough for either RBSP.
constexpr size_t kMaxParameterSetSize = 64;
