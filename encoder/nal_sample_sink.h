// Hands each NAL unit of the coder downstream in a media sample of its own.
// The samples carry no time stamps: a renderer would hold a time-stamped
// sample until its stream time, and the stream must flow as fast as it is fed.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstdint>

#include "encoder/h264/lossless_h264_encoder.h"
#include "modules/dshow/output_pin.h"

namespace soft_encoder {

class NalSampleSink : public NalSink {
 public:
  // omitPps: the test mode that leaves every PPS out.
  NalSampleSink(dshow::OutputPin& output, bool omitPps);

  bool OnNal(const uint8_t* data, size_t size, int nalType) override;

  // S_OK, or why the last unit did not go out.
  HRESULT result() const { return result_; }
  bool sawIdr() const { return sawIdr_; }
  uint32_t delivered() const { return delivered_; }

 private:
  HRESULT Deliver(const uint8_t* data, size_t size, int nalType);

  dshow::OutputPin& output_;
  const bool omitPps_;
  HRESULT result_ = S_OK;
  bool sawIdr_ = false;
  uint32_t delivered_ = 0;
};

}  // namespace soft_encoder
