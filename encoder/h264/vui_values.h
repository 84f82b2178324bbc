#pragma once
// The VUI's pixel aspect ratio and timing, derived from what the stream's
// settings know. A value the syntax cannot carry becomes "not present".
#include <cstdint>

struct VuiAspect {
  int aspectRatioIdc = 0;  // 0: not present; 255: Extended_SAR (sarWidth:sarHeight)
  uint32_t sarWidth = 0;
  uint32_t sarHeight = 0;
};

struct VuiTiming {
  bool present = false;
  uint32_t numUnitsInTick = 0;
  uint32_t timeScale = 0;  // frame rate = timeScale / (2 * numUnitsInTick)
};

// Reduced to lowest terms, or to the nearest ratio whose terms fit 16 bits;
// one of the predefined indices when it matches one. Non-positive terms:
// not present.
VuiAspect DeriveVuiAspect(int sarNum, int sarDen);

// A duration within 1 microsecond of a rate N/1 or N*1000/1001 is written as
// that rate (so 333333 and 333330 both say 30 frames per second); any other
// as exactly 10^7 / duration. Non-positive or unrepresentable: not present.
VuiTiming DeriveVuiTiming(int64_t frameDuration100ns);
