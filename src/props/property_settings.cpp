/*
 * Turns encoder parameters into an ordered list of control settings, computing list indexes and
 * slider positions without touching a window.
 */
#include "props/property_settings.h"

int32_t SelectGopChoice(int32_t gopSize) {
  const int32_t index = GopChoiceIndex(gopSize);
  return index < 0 ? 0 : index;
}

bool GopSizeOffered(int32_t gopSize) { return GopChoiceIndex(gopSize) >= 0; }

int32_t ClassifyAspect(double a) {
  // Both bounds are exclusive: 16:9 (1.778) gives 3, 4:3 (1.333) gives 2, and 1.6 falls between
  // the ranges and gives 0.
  if (a > 1.77 && a < 1.9) return 3;
  if (a > 1.33 && a < 1.5) return 2;
  if (a == 1.0) return 1;
  return 0;
}

int32_t BitRatePosition(int32_t bitsPerSecond) {
  int32_t q = bitsPerSecond / 1000;
  // The cast truncates toward zero: 1000000 gives 1000 * 0.125 - 16 = 109, and 0 gives -16.
  return static_cast<int32_t>(q * 0.125 - 16);
}

PropertySettingsList BuildPropertySettings(const EncoderParams& p, double displayAspect, int32_t manualMode) {
  PropertySettingsList list;
  list.Append(0, 11);
  list.Append(4, SelectGopChoice(p.gop_size));
  list.Append(5, p.max_b_frames);
  list.Append(6, 0);
  list.Append(7, ClassifyAspect(displayAspect));
  list.Append(8, 0);
  list.Append(kApplyItem, 0);
  list.Append(9, BitRatePosition(p.bit_rate));
  list.Append(11, BitRatePosition(p.bit_rate_tolerance));
  list.Append(12, 1);
  list.Append(14, 0);
  list.Append(16, 1);
  list.Append(17, 0);
  list.Append(13, 0);
  list.Append(15, 0);
  list.Append(18, 0);
  list.Append(10, 0);
  list.Append(kApplyItem, 0);
  // Goes last, because settings are sent in list order.
  if (manualMode == 0) list.Append(kOkItem, 0);
  return list;
}
