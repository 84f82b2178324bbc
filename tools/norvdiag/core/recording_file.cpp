/*
 * Copies a recorded sample's facts into the recording format, packing three booleans into one flag
 * word and leaving untimed samples with zero times.
 */
#include "tools/norvdiag/core/recording_file.h"

#include <algorithm>

namespace norvdiag {

recording::Sample RecordingFieldsOf(const RecordedSample& s) {
  recording::Sample r;
  r.flags = (s.syncPoint ? recording::kSyncPoint : 0u) | (s.hasTime ? recording::kTimed : 0u) |
            (s.discontinuity ? recording::kDiscontinuity : 0u);
  // A negative count would wrap to a huge unsigned number, so it is clamped to 0 first.
  r.after = static_cast<uint32_t>(std::max(0, s.picturesSent));
  r.start = s.hasTime ? s.start : 0;
  r.stop = s.hasTime ? s.stop : 0;
  return r;
}

}  // namespace norvdiag
