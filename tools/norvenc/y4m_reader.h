// YUV4MPEG2 (.y4m) input: the stream header's tags and the frames behind it.
// Pure code, no platform headers: the native build tests it as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/norvenc/byte_source.h"
#include "tools/norvenc/frame_reader.h"

struct Y4mHeader {
  int32_t width = 0;
  int32_t height = 0;
  // Frames per second as a fraction; 25:1 when the F tag is absent.
  int32_t fpsNum = 25;
  int32_t fpsDen = 1;
  bool frameRateGiven = false;
  // Pixel aspect ratio; 0:0 means unknown (absent tag or A0:0).
  int32_t sarNum = 0;
  int32_t sarDen = 0;
  // 'p' progressive, 't' top field first, 'b' bottom field first, 'm' mixed,
  // '?' unknown (also when the I tag is absent).
  char interlace = '?';
  // The C tag's value, empty when absent (which means 4:2:0).
  std::string colourspace;

  uint64_t FrameBytes() const;
};

// The longest header line accepted, stream or frame header.
constexpr size_t kY4mMaxHeaderLine = 4096;

// Parses a stream header line without its line feed ("YUV4MPEG2 W640 H360 ...").
// On failure error says why.
InputStatus ParseY4mStreamHeader(std::string_view line, Y4mHeader& header, std::string& error);

// Checks a frame header line without its line feed ("FRAME" with optional
// parameters, which are ignored).
InputStatus ParseY4mFrameHeader(std::string_view line, std::string& error);

class Y4mReader final : public FrameReader {
 public:
  explicit Y4mReader(ByteSource& source) : source_(source) {}

  // Reads and parses the stream header; call once, before ReadFrame.
  InputStatus ReadHeader();
  // Reads the next frame into frame (resized to FrameBytes). kEnd when the
  // stream ended cleanly before another frame header.
  InputStatus ReadFrame(std::vector<uint8_t>& frame) override;

  const Y4mHeader& header() const { return header_; }
  const std::string& error() const override { return error_; }
  // Bytes of the stream header with its line feed.
  uint64_t headerBytes() const { return headerBytes_; }
  uint64_t framesRead() const { return framesRead_; }

 private:
  // Reads up to the next line feed (consumed, not kept). kEnd when nothing at
  // all was left, kTruncated when the stream ended inside the line.
  InputStatus ReadLine(std::string& line, const char* what);

  ByteSource& source_;
  Y4mHeader header_;
  std::string error_;
  uint64_t headerBytes_ = 0;
  uint64_t framesRead_ = 0;
};
