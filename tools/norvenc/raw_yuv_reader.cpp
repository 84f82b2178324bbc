/*
 * Cuts a headerless byte stream into frames of one fixed size, computed once from the width and
 * height, and tells a clean end from a cut or failed one.
 */
#include "tools/norvenc/raw_yuv_reader.h"

#include <algorithm>

RawYuvReader::RawYuvReader(ByteSource& source, int32_t width, int32_t height)
    : source_(source), frameBytes_(PlanarFrameBytes(width, height)) {}

InputStatus RawYuvReader::ReadFrame(std::vector<uint8_t>& frame) {
  frame.resize(frameBytes_);
  const size_t got = source_.Read(frame.data(), frame.size());
  const std::string frameName = "frame " + std::to_string(framesRead_ + 1);
  // Tested before the byte count, so a failed read is not taken for the end or a truncated frame.
  if (source_.Failed()) {
    error_ = frameName + ": reading its samples failed";
    return InputStatus::kReadError;
  }
  if (got == 0) return InputStatus::kEnd;
  // A YUV4MPEG2 stream read as raw would code its headers as pictures.
  constexpr char kY4mSignature[] = "YUV4MPEG2 ";
  // The length test comes first, so the comparison stays within the bytes read; the - 1 leaves out
  // the terminating zero.
  if (framesRead_ == 0 && got >= sizeof kY4mSignature - 1 &&
      std::equal(kY4mSignature, kY4mSignature + sizeof kY4mSignature - 1, frame.begin())) {
    error_ =
        "it is a YUV4MPEG2 stream, not raw frames: leave out --input-res and --fps, its header gives the size "
        "and rate";
    return InputStatus::kMalformed;
  }
  if (got != frame.size()) {
    error_ = frameName + ": the input ends after " + std::to_string(got) + " of its " + std::to_string(frameBytes_) +
             " bytes";
    return InputStatus::kTruncated;
  }
  // Counts complete frames only, so error texts number the current frame from 1.
  ++framesRead_;
  return InputStatus::kOk;
}
