// The stream as the library's splitter takes it: sample by sample, through
// the same reading of samples and the same access-unit rule, so that this
// view agrees with the library by construction. It says which of the
// stream's units begin a frame there, and which it never sees on their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/h264/start_codes.h"

namespace norvdiag {

struct SampleSpan {
  size_t begin;  // offsets into the joined samples
  size_t end;
};

struct LibraryReading {
  std::vector<bool> beginsFrame;  // per unit of the joined stream
  std::vector<bool> hidden;       // per unit: inside a sample taken whole
  int frames = 0;
  int samplesWithoutStartCode = 0;
  bool leadingSampleWithoutStartCode = false;  // such a sample began a frame of its own
};

// `stream` is every sample joined, `samples` where each lies in it, `units`
// the stream's units with `unitSample` the sample each one's header is in.
LibraryReading ReadAsTheLibrary(const std::vector<uint8_t>& stream, const std::vector<SampleSpan>& samples,
                                const std::vector<h264::NalUnitSpan>& units, const std::vector<size_t>& unitSample);

}  // namespace norvdiag
