// The host's settings record as the tests open sessions with it: 25 frames a
// second, square pixels, 4 Mbit/s within 400 kbit/s, no B-frames. Tests that
// need other values change the fields they care about.
#pragma once

#include <cstdint>

#include "norvane.h"

EncoderParams TestEncoderParams(int32_t width, int32_t height, bool globalHeaders = false, int32_t gopSize = 12);

// What the property page tests apply: 1920 x 1080, GOP 12, two B-frames,
// 8 Mbit/s within 1 Mbit/s.
EncoderParams DefaultTestParams();
