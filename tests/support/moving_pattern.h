// Raw I420 frames of a moving pattern: a still background with a square that
// moves and a chroma bar that slides, so both P_Skip and I_PCM macroblocks
// occur. Shared by the end-to-end tests and the bridge benchmark.
#pragma once

#include <cstdint>
#include <vector>

std::vector<std::vector<uint8_t>> MovingPatternFrames(int width, int height, int count);
