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

// Every call into the graph and the filter is bounded by the request's time-out;
// the name of one that did not return goes to unreturnedCall, and the graph
// and filters are then left as they are for the process to end without them.
void CaptureEncoderStream(IBaseFilter* encoder, const StreamRequest& request, StreamRun& run,
                          std::string& unreturnedCall);

}  // namespace norvdiag
