// The values a session derives from the host's settings.
#pragma once

#include <cstdint>

#include "norvane.h"

struct DerivedSessionValues {
  int64_t frameSize;      // w * h * 3 / 2
  int64_t frameDuration;  // 100-ns units, truncated to whole microseconds first
  double displayAspect;   // pixel aspect * w / h
};

// Pure arithmetic; a zero time-base denominator gives a frame duration of 0
// (the opening refuses such settings before it gets here).
DerivedSessionValues ComputeSessionValues(const EncoderParams& params);

struct EncoderSession;

// Copies the host's settings into the session record and stores the derived values.
void DeriveSessionValues(EncoderSession& record, const EncoderParams* hostParams);
