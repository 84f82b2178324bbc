#include "stream/stream_reset.h"

// Emptied byte strings keep their storage for the next stream.
void ResetStreamSplitter(SplitterState& state) {
  RestartStreamKeepingParameterSets(state);
  state.sps.Clear();
  state.pps.Clear();
  state.parameterSets.Clear();
  // The out-of-band parameter sets describe this session's stream: a later
  // session of another size must not hand out an earlier session's SPS.
  state.globalSps.Clear();
  state.globalPps.Clear();
}

void RestartStreamKeepingParameterSets(SplitterState& state) {
  DiscardQueuedFrames(state);
  state.pendingFrame.Clear();
  state.prependHeader = 1;
  state.ppsSeen = 0;
  state.pendingHoldsPicture = 0;
  state.headerOffset = 0;
}

void DiscardQueuedFrames(SplitterState& state) { state.frames.ReleaseAll(); }
