#pragma once
// Choice of the H.264 level: the smallest level whose frame size, macroblock
// rate and decoded picture buffer hold the stream.
#include <cstdint>

// 0 when the frame is too large for level 5.1. Otherwise the smallest level
// that holds it at rateNum / rateDen frames per second; when only the rate
// exceeds every level, 5.1. A rate of 0 (either term) is unknown: size alone.
// dpbFrames: the frames the decoder must keep (max_dec_frame_buffering), at
// most 2; level 5.1 holds two of its largest frames.
int ChooseLevelIdc(int widthInMbs, int heightInMbs, uint64_t rateNum, uint64_t rateDen, int dpbFrames = 1);

// False when the frame exceeds level 5.1 (frame size or either dimension).
bool FitsHighestLevel(int widthInMbs, int heightInMbs);
