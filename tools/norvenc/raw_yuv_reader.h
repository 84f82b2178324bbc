// Raw planar 4:2:0 input (.yuv): frames back to back, no headers, the size
// and rate given on the command line. Pure code, no platform headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/norvenc/byte_source.h"
#include "tools/norvenc/frame_reader.h"

class RawYuvReader final : public FrameReader {
 public:
  RawYuvReader(ByteSource& source, int32_t width, int32_t height);

  InputStatus ReadFrame(std::vector<uint8_t>& frame) override;
  const std::string& error() const override { return error_; }
  uint64_t frameBytes() const { return frameBytes_; }

 private:
  ByteSource& source_;
  uint64_t frameBytes_;
  uint64_t framesRead_ = 0;
  std::string error_;
};
