// The encoder filter's own stream: the test pattern through a graph of the
// tool's own (pattern source -> encoder -> recording sink), without a
// reference clock so stamped samples are not paced, then analysed.
#pragma once

#include <strmif.h>

#include <vector>

#include "tools/norvdiag/diagnosis_facts.h"

namespace norvdiag {

struct StreamRequest {
  int width;
  int height;
  int pictures;
  int timeoutSeconds;
  std::vector<RecordedSample>* samples = nullptr;  // when set, gets the samples as delivered
};

void CaptureEncoderStream(IBaseFilter* encoder, const StreamRequest& request, StreamRun& run);

}  // namespace norvdiag
