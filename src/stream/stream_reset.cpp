#include "stream/stream_reset.h"

// Emptied byte strings keep their storage for the next stream.
void ResetStreamSplitter(SplitterState& state) {
  RestartStreamKeepingParameterSets(state);
  state.sps.Clear();
  state.pps.Clear();
  state.parameterSets.Clear();
}

void RestartStreamKeepingParameterSets(SplitterState& state) {
  DiscardQueuedFrames(state);
  state.pendingFrame.Clear();
  state.prependHeader = 1;
  state.ppsSeen = 0;
}

void DiscardQueuedFrames(SplitterState& state) { state.frames.ReleaseAll(); }
