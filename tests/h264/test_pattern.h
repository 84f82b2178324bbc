#pragma once
// A deterministic I420 test sequence: a static background (with a black
// block, so PCM samples of zero need escaping), a textured square that moves,
// a corner patch that changes every third frame, and every tenth frame a
// repeat of the one before (a picture of skips only).
#include <cstdint>
#include <vector>

std::vector<uint8_t> MovingPatternFrame(int width, int height, int frameIndex);
