// The splitter's rules: cut the encoder's Annex B output into whole access
// units, whatever its packaging, take the SPS and PPS units out of it (the
// first of each kept), and queue each access unit as a frame. Plain C++: the
// caller holds queueLock; logging goes through Pellmark's Log.
#pragma once

#include <cstdint>

#include "stream/splitter_state.h"

// The line every buffer gets, before queueLock is taken.
void LogBufferEntry(int32_t n);

// One buffer. Null bytes or n <= 0 take nothing.
//
// A buffer without a start code in its first ten bytes continues the unit
// before it. A buffer whose first unit is a slice is taken whole, as that
// slice; any other buffer is cut at each of its start codes (three or four
// bytes), each unit taken by its own role.
void SplitBuffer(SplitterState& state, const uint8_t* bytes, int32_t n);

// Moves pendingFrame into frames as an EncodedFrame, with parameterSets
// inserted at headerOffset (after a leading delimiter) when prependHeader is
// 1, then empties it and sets prependHeader to ppsSeen. parameterSets is
// joined from sps and pps by the first such save after both are known.
// False when memory runs out: a level-2 line is logged and the state is as
// it was. With nothing pending there is nothing to save: true.
bool SavePendingFrame(SplitterState& state);
