// The stream splitter's members of the session record, in the record's order.
// Plain C++ so the splitter's rules also build and fuzz natively.
#pragma once

#include <cstdint>

#include "stream/byte_string.h"
#include "stream/encoded_frame.h"

struct SplitterState {
  ByteString pendingFrame;   // the frame being assembled
  ByteString sps;            // the session's first SPS buffer, whole
  ByteString pps;            // the session's first PPS buffer, whole
  ByteString parameterSets;  // sps then pps, joined once per session by the first save that carries them
  int64_t lastSampleLength = 0;
  int32_t prependHeader = 0;
  int32_t ppsSeen = 0;
  int32_t pendingHoldsPicture = 0;  // 1 once the pending frame has a slice (or bytes of no known unit)
  uint32_t headerOffset = 0;        // where the header goes: after the pending frame's leading delimiter
  FrameQueue frames;
  ByteString globalSps;  // first SPS since the library was loaded
  ByteString globalPps;  // first PPS since the library was loaded
};
