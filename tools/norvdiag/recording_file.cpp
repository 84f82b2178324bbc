/*
 * Maps each recorded sample to one sample of the recording format and serializes the list in the
 * same order.
 */
#include "tools/norvdiag/recording_file.h"

#include <algorithm>

#include "common/recording/sample_recording.h"

namespace norvdiag {

std::vector<uint8_t> RecordingFileOf(const std::vector<RecordedSample>& samples) {
  std::vector<recording::Sample> recorded;
  recorded.reserve(samples.size());
  for (const RecordedSample& s : samples) {
    recording::Sample r;
    r.flags = (s.syncPoint ? recording::kSyncPoint : 0u) | (s.hasTime ? recording::kTimed : 0u) |
              (s.discontinuity ? recording::kDiscontinuity : 0u);
    // A negative count becomes 0; the unsigned field would turn -1 into 4294967295.
    r.after = static_cast<uint32_t>(std::max(0, s.picturesSent));
    // Without kTimed both times are written as 0, whatever the sample holds.
    r.start = s.hasTime ? s.start : 0;
    r.stop = s.hasTime ? s.stop : 0;
    r.bytes = s.bytes;
    recorded.push_back(std::move(r));
  }
  return recording::SerializeRecording(recorded);
}

}  // namespace norvdiag
