// Recorded-sample lists for the analysis: the real lossless coder's stream,
// repackaged as real encoders package theirs, and hand-made slices for what
// that coder never writes (several slices, B pictures out of order).
#pragma once

#include <cstdint>
#include <vector>

#include "tools/norvdiag/core/stream_analysis.h"

namespace norvdiag_test {

using Nal = std::vector<uint8_t>;  // one NAL unit with a 4-byte start code
using AccessUnit = std::vector<Nal>;

// The lossless coder's access units for `pictures` frames of the moving pattern.
std::vector<AccessUnit> CodedPictures(int pictures, int idrPeriod);

struct Packaging {
  bool oneSamplePerAccessUnit = false;
  bool threeByteStartCodes = false;
  bool delimiters = false;  // an AUD first in every access unit
  bool sei = false;         // an SEI before the slices of every IDR
  bool stamps = false;
  int latency = 0;  // pictures held back
  bool parameterSetsOnlyFirst = false;
};

std::vector<norvdiag::RecordedSample> Package(const std::vector<AccessUnit>& units, const Packaging& packaging);

// A baseline SPS with pic_order_cnt_type 0 and 8-bit POC LSBs.
Nal PocSps();
// A slice whose header says first_mb_in_slice, slice_type and the POC LSB.
Nal HandSlice(bool idr, uint32_t firstMb, uint32_t sliceType, uint32_t pocLsb);

}  // namespace norvdiag_test
