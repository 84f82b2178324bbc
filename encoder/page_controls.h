// The property page's controls and the settings they show: filling the
// choices and ranges once, showing a set of settings, reading them back.
#pragma once

#include <windows.h>

#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

// Combo-box entries and trackbar ranges; once, when the dialog is created.
void PreparePageControls(HWND dialog);

void ShowSettings(HWND dialog, const SoftEncoderSettings& settings);

// base with every field that a control shows replaced by what it shows now.
// A combo box with nothing selected (an index beyond its entries was sent),
// and a control missing or of another kind, leave its field as it was.
SoftEncoderSettings ReadControls(HWND dialog, const SoftEncoderSettings& base);

// The labels beside the sliders, from their positions.
void ShowSliderValues(HWND dialog);

// Puts the peak-rate slider where the bit-rate slider stands.
void CopyRateToPeak(HWND dialog);

}  // namespace soft_encoder
