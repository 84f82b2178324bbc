// What an MP4 file says about its one H.264 track.
#pragma once

#include <cstdint>
#include <vector>

namespace mp4 {

struct VideoTrack {
  // The AVCDecoderConfigurationRecord (avcC) of the stream's parameter sets,
  // with four-byte unit lengths, as h264::BuildDecoderConfiguration makes it.
  std::vector<uint8_t> decoderConfiguration;
  uint32_t width = 0;  // the picture's size after cropping, 1 to 65535
  uint32_t height = 0;
  uint32_t timescale = 0;  // ticks per second of every time handed over
  // The pixel aspect (width:height of one pixel); 0:0 when unknown, and
  // then the file states none.
  uint32_t aspectNum = 0;
  uint32_t aspectDen = 0;
};

}  // namespace mp4
