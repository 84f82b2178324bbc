#include "api/session_values.h"

#include "api/session_record.h"

DerivedSessionValues ComputeSessionValues(const EncoderParams& p) {
  DerivedSessionValues v;
  // w * h * 3 / 2 as n + n / 2: the same truncated value for every sign, and
  // no int32 pair can overflow it (|n| <= 2^62), where n * 3 can.
  const int64_t pixels = static_cast<int64_t>(p.w) * static_cast<int64_t>(p.h);
  v.frameSize = pixels + pixels / 2;
  v.frameDuration = p.time_base_den == 0 ? 0 : static_cast<int64_t>(p.time_base_num) * 1000000 / p.time_base_den * 10;
  v.displayAspect = static_cast<double>(p.sample_aspect_ratio_num) / p.sample_aspect_ratio_den * p.w / p.h;
  return v;
}

void DeriveSessionValues(const EncoderParams* hostParams) {
  encoderSession.params = *hostParams;
  DerivedSessionValues v = ComputeSessionValues(encoderSession.params);
  encoderSession.frameSize = v.frameSize;
  encoderSession.frameDuration = v.frameDuration;
  encoderSession.displayAspect = v.displayAspect;
}
