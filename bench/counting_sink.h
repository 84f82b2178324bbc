// A NAL sink that only counts what the coder hands it and touches its last
// byte, so a benchmark times the coder and not the storing of its output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "encoder/h264/lossless_h264_encoder.h"

class CountingSink : public NalSink {
 public:
  bool OnNal(const uint8_t* data, size_t size, int) override {
    bytes += size;
    check ^= data[size - 1];
    return true;
  }
  uint64_t bytes = 0;
  uint8_t check = 0;
};
