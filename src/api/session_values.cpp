#include "api/session_values.h"

#include "api/session_record.h"
#include "raw_frame.h"

DerivedSessionValues ComputeSessionValues(const EncoderParams& p) {
  DerivedSessionValues v;
  v.frameSize = RawFrameBytes(p.w, p.h);
  v.frameDuration = p.time_base_den == 0 ? 0 : static_cast<int64_t>(p.time_base_num) * 1000000 / p.time_base_den * 10;
  v.displayAspect = static_cast<double>(p.sample_aspect_ratio_num) / p.sample_aspect_ratio_den * p.w / p.h;
  return v;
}

void DeriveSessionValues(EncoderSession& record, const EncoderParams* hostParams) {
  record.params = *hostParams;
  DerivedSessionValues v = ComputeSessionValues(record.params);
  record.frameSize = v.frameSize;
  record.frameDuration = v.frameDuration;
  record.displayAspect = v.displayAspect;
}
