/*
 * Converts between the numbers the settings store and what they mean to the stream, and checks a
 * whole settings block against the permitted ranges. The functions are pure and share just the
 * constants of the header.
 */
#include "encoder/encoder_settings.h"

#include "encoder/h264/lossless_h264_encoder.h"

namespace soft_encoder {

namespace {
bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }
}  // namespace

// Id 1098 gives bit 0 and 1111 gives bit 13. The id must lie within 31 of the first one, as a
// larger or negative shift is undefined.
uint32_t OptionBit(int32_t controlId) { return 1u << (controlId - kFirstOptionId); }

uint32_t AllOptionBits() {
  uint32_t bits = 0;
  for (int32_t id : kOptionIds) bits |= OptionBit(id);
  return bits;
}

int32_t BitRateOfPosition(int32_t position) { return (8 * position + 128) * 1000; }

// 8000000 gives (8000 - 128) / 8 = 984, and position 984 gives 8000000 back. Rates between steps
// lose the remainder: 135999 gives 7 / 8 = 0, which stands for 128000.
int32_t PositionOfBitRate(int32_t bitsPerSecond) { return (bitsPerSecond / 1000 - 128) / 8; }

int32_t IdrPeriodOfGopChoice(int32_t gopChoice) {
  // An out-of-range choice is treated like choice 0 and gets the default, so the table is not read
  // past its end.
  int32_t frames = InRange(gopChoice, 0, kGopChoices - 1) ? kGopChoiceFrames[gopChoice] : 0;
  return frames != 0 ? frames : LosslessH264Encoder::kDefaultIdrPeriod;
}

PixelAspect PixelAspectOfClass(int32_t aspectClass, int width, int height) {
  switch (aspectClass) {
    case 1:
      return {height, width};
    case 2:
      // The ratio is not reduced: 720x576 gives 2304:2160, which is 16:15, and 720 x 16 / 15 = 768
      // to 576 is 4:3.
      return {4 * height, 3 * width};
    case 3:
      return {16 * height, 9 * width};
    default:
      return {0, 0};
  }
}

SoftEncoderSettings DefaultSettings() {
  SoftEncoderSettings s{};
  s.idrPeriod = IdrPeriodOfGopChoice(0);
  s.bitRate = 8000000;
  s.bitRateTolerance = 1000000;
  return s;
}

bool SettingsInRange(const SoftEncoderSettings& s) {
  return InRange(s.usage, 0, kUsageChoices - 1) && InRange(s.gopChoice, 0, kGopChoices - 1) &&
         InRange(s.bFrames, 0, kBFrameChoices - 1) && InRange(s.rateControl, 0, kRateControlChoices - 1) &&
         InRange(s.aspectClass, 0, kAspectChoices - 1) && InRange(s.quality, kMinPosition, kMaxPosition) &&
         InRange(s.bitRate, 0, kMaxBitRate) && InRange(s.bitRateTolerance, 0, kMaxBitRate) &&
         (s.options & ~AllOptionBits()) == 0;
}

}  // namespace soft_encoder
