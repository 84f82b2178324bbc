// Which dialog control of the encoder's property page gets which value. Pure
// rules, free of window APIs, so they are tested as tables.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/norvane.h"

enum ControlKind : int32_t {
  kComboBox = 0,
  kComboBoxAlt = 1,  // driven like kComboBox
  kPushButton = 2,
  kTrackbar = 3,
  kCheckBox = 4,
};

struct PropertyControl {
  int32_t controlId;
  int32_t item;
  int32_t kind;
};

// Rows 0 to 18 live on the property page, 19 and 20 are the frame's OK and Apply.
constexpr int kPropertyControlCount = 21;
extern const PropertyControl propertyControlTable[kPropertyControlCount];
constexpr int32_t kOkItem = 19;
constexpr int32_t kApplyItem = 20;

constexpr int kGopChoiceCount = 5;
extern const int32_t gopSizeChoices[kGopChoiceCount];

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
int32_t ClassifyAspect(double displayAspect);
int32_t BitRatePosition(int32_t bitsPerSecond);

PropertySettingsList BuildPropertySettings(const EncoderParams& params, double displayAspect, int32_t manualMode);
