// The encoder filter's own stream: the test pattern through a graph of the
// tool's own (pattern source -> encoder -> recording sink), without a
// reference clock so stamped samples are not paced, then analysed.
#pragma once

#include <strmif.h>

#include <memory>
#include <string>

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/shell/recording_writer.h"

namespace norvdiag {

struct StreamRequest {
  int width;
  int height;
  int pictures;
  int timeoutSeconds;
  std::shared_ptr<RecordingWriter> recording;  // when set, gets the samples as delivered
};

// Every call into the graph and the filter is bounded by the request's time-out;
// the name of one that did not return goes to unreturnedCall, and the graph
// and filters are then left as they are for the process to end without them.
// When the samples or their analysis did not fit the memory, outOfMemory
// names what ran out and the stream is left unjudged (run.ran false): a part
// of it would judge the encoder by what norvdiag could not keep.
void CaptureEncoderStream(IBaseFilter* encoder, const StreamRequest& request, StreamRun& run,
                          std::string& unreturnedCall, std::string& outOfMemory);

}  // namespace norvdiag
