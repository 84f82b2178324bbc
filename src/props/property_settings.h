// Which dialog control of the encoder's property page gets which value. Pure
// rules, free of window APIs, so they are tested as tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "norvane.h"
#include "encoder_page.h"

struct PropertySetting {
  int32_t item;
  int32_t value;
};

// At most 19 settings: 18, plus OK unless the frame is left open.
constexpr int kMaxPropertySettings = 19;
struct PropertySettingsList {
  PropertySetting settings[kMaxPropertySettings];
  int count = 0;
  void Append(int32_t item, int32_t value) { settings[count++] = PropertySetting{item, value}; }
};

int32_t SelectGopChoice(int32_t gopSize);
// Whether the GOP combo box has an entry of exactly this length.
bool GopSizeOffered(int32_t gopSize);
int32_t ClassifyAspect(double displayAspect);
int32_t BitRatePosition(int32_t bitsPerSecond);

PropertySettingsList BuildPropertySettings(const EncoderParams& params, double displayAspect, int32_t manualMode);
