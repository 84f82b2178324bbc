// What the filter's settings may hold and what they stand for: the choices
// of the page's combo boxes, the slider scale of the bit rates, the key-frame
// interval and the pixel aspect of the stream.
#pragma once

#include <cstdint>

#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

constexpr int32_t kUsageChoices = 16;
constexpr int32_t kGopChoices = 5;
constexpr int32_t kGopChoiceFrames[kGopChoices] = {0, 12, 15, 50, 60};
constexpr int32_t kBFrameChoices = 17;  // 0 to 16
constexpr int32_t kRateControlChoices = 3;
constexpr int32_t kAspectChoices = 4;

// Slider positions; position p stands for (8p + 128) kbit/s, so -16 is 0 and
// the top is 100 Mbit/s.
constexpr int32_t kMinPosition = -16;
constexpr int32_t kMaxPosition = 12484;
constexpr int32_t kMaxBitRate = 100000000;

// The check boxes, in the order of their bits' names: bit (id - kFirstOptionId).
constexpr int32_t kFirstOptionId = 1098;
constexpr int32_t kOptionIds[] = {1098, 1099, 1106, 1107, 1108, 1109, 1110, 1111};
uint32_t OptionBit(int32_t controlId);
uint32_t AllOptionBits();

int32_t BitRateOfPosition(int32_t position);
// The slider position that shows a rate, truncating toward zero.
int32_t PositionOfBitRate(int32_t bitsPerSecond);

// Frames from one IDR to the next; choice 0 is the coder's default of 30.
int32_t IdrPeriodOfGopChoice(int32_t gopChoice);

struct PixelAspect {
  int num;
  int den;  // 0 and 0: not signalled
};
// The pixel aspect that shows a width x height picture at the display aspect
// of the class: 16:9, 4:3, square, or (class 0) whatever the pixels make.
PixelAspect PixelAspectOfClass(int32_t aspectClass, int width, int height);

SoftEncoderSettings DefaultSettings();
bool SettingsInRange(const SoftEncoderSettings& s);

}  // namespace soft_encoder
