#include "tools/norvenc/raw_yuv_reader.h"

RawYuvReader::RawYuvReader(ByteSource& source, int32_t width, int32_t height)
    : source_(source), frameBytes_(PlanarFrameBytes(width, height)) {}

InputStatus RawYuvReader::ReadFrame(std::vector<uint8_t>& frame) {
  frame.resize(frameBytes_);
  const size_t got = source_.Read(frame.data(), frame.size());
  const std::string frameName = "frame " + std::to_string(framesRead_ + 1);
  if (source_.Failed()) {
    error_ = frameName + ": reading its samples failed";
    return InputStatus::kReadError;
  }
  if (got == 0) return InputStatus::kEnd;
  if (got != frame.size()) {
    error_ = frameName + ": the input ends after " + std::to_string(got) + " of its " + std::to_string(frameBytes_) +
             " bytes";
    return InputStatus::kTruncated;
  }
  ++framesRead_;
  return InputStatus::kOk;
}
