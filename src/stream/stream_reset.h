// Resets of the splitter's state at the edges of a stream. The caller holds
// queueLock whenever the graph may be running.
#pragma once

#include "stream/splitter_state.h"

// Session opening: an empty splitter for a new session, globalSps and
// globalPps included; lastSampleLength stays as it is.
void ResetStreamSplitter(SplitterState& state);

// After the warm-up, and at the close: drop the queued and pending frames and
// start the stream afresh, keeping sps, pps, the sets by id, globalSps and
// globalPps.
void RestartStreamKeepingParameterSets(SplitterState& state);

// Releases every queued frame, from the head onwards.
void DiscardQueuedFrames(SplitterState& state);
