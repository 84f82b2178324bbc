// What the encode loop reads its pictures from: a YUV4MPEG2 stream or raw
// planar 4:2:0 frames. Pure code, no platform headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class InputStatus {
  kOk,
  kEnd,          // no more frames: the stream ended cleanly between frames
  kTruncated,    // the stream ended inside a header or a frame
  kMalformed,    // not the expected format, or a header that cannot be read
  kUnsupported,  // well-formed, but not 4:2:0
  kReadError,    // the source failed
};

// The largest width or height either input format is read with.
constexpr int32_t kMaxFrameDimension = 32768;

// Bytes of one planar 4:2:0 frame: the luma plane and two chroma planes of
// half the size, each rounded up.
inline uint64_t PlanarFrameBytes(int32_t width, int32_t height) {
  const uint64_t w = static_cast<uint64_t>(width);
  const uint64_t h = static_cast<uint64_t>(height);
  return w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
}

class FrameReader {
 public:
  virtual ~FrameReader() = default;
  // Reads the next frame into frame (resized to the frame's bytes). kEnd
  // when the stream ended cleanly before another frame.
  virtual InputStatus ReadFrame(std::vector<uint8_t>& frame) = 0;
  // What went wrong, for the last call that did not answer kOk or kEnd.
  virtual const std::string& error() const = 0;
};
