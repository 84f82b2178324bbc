#include "stream/stream_reset.h"

// Emptied byte strings keep their storage for the next stream.
void ResetStreamSplitter(SplitterState& state) {
  RestartStreamKeepingParameterSets(state);
  state.sps.Clear();
  state.pps.Clear();
  state.sets.Clear();
  state.cutter = h264::AccessUnitCutter();
  state.setsChangeLogged = 0;
  // The out-of-band parameter sets describe this session's stream: a later
  // session of another size must not hand out an earlier session's SPS.
  state.globalSps.Clear();
  state.globalPps.Clear();
}

void RestartStreamKeepingParameterSets(SplitterState& state) {
  DiscardQueuedFrames(state);
  state.pendingFrame.Clear();
  state.pendingSets.Clear();
  state.cutter.Restart();
  state.prependHeader = 1;
  state.pendingBegun = 0;
  state.holding = 0;
  state.heldBegun = 0;
  state.pendingLost = 0;
  state.heldLost = 0;
  state.droppingAccessUnit = 0;
  state.pendingIdr = 0;
  state.pendingPpsId = -1;
  state.headerOffset = 0;
}

void DiscardQueuedFrames(SplitterState& state) { state.frames.ReleaseAll(); }
