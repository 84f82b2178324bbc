// The filter's own samples as a recording a user can attach to a report,
// and that the stand-in filter replays (common/recording). Pure code.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/norvdiag/stream_analysis.h"

namespace norvdiag {

// The whole file. May throw std::bad_alloc.
std::vector<uint8_t> RecordingFileOf(const std::vector<RecordedSample>& samples);

}  // namespace norvdiag
