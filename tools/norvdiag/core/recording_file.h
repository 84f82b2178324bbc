// The filter's own samples as a recording a user can attach to a report,
// and that the stand-in filter replays (common/recording). Pure code.
#pragma once

#include "common/recording/sample_recording.h"
#include "tools/norvdiag/core/stream_analysis.h"

namespace norvdiag {

// The recording's flags, count of pictures and times of a sample as the
// sink saw it; its bytes are left empty (they go to the file as they came).
recording::Sample RecordingFieldsOf(const RecordedSample& sample);

}  // namespace norvdiag
