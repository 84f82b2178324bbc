/*
 * Fills EncoderParams by position, so the values must keep the order of its fields; the default
 * record is the same one with four fields overridden.
 */
#include "tests/support/encoder_params.h"

EncoderParams TestEncoderParams(int32_t width, int32_t height, bool globalHeaders, int32_t gopSize) {
  return EncoderParams{
      width, height, 1, 25, 1, 1, 4000000, 400000, 0, gopSize, globalHeaders ? NORV_FLAG_GLOBAL_HEADER : 0};
}

EncoderParams DefaultTestParams() {
  EncoderParams p = TestEncoderParams(1920, 1080);
  p.bit_rate = 8000000;
  p.bit_rate_tolerance = 1000000;
  p.max_b_frames = 2;
  return p;
}
