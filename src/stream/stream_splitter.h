// The splitter's rules: classify each buffer of the encoder's Annex B output,
// keep the first SPS and PPS, and cut the stream into queued frames. Plain C++:
// the caller holds queueLock; logging goes through Pellmark's Log.
#pragma once

#include <cstdint>

#include "stream/splitter_state.h"

enum class BufferKind { Continuation, Sps, Pps, FrameStart };

// Offset of the first 00 00 01 whose following byte lies within the first
// min(n, 10) bytes; -1 when there is none.
int FindStartCode(const uint8_t* bytes, int32_t n);
// By the NAL unit type after the first start code, low five bits.
BufferKind ClassifyBuffer(const uint8_t* bytes, int32_t n);

// The line every buffer gets, before queueLock is taken.
void LogBufferEntry(int32_t n);

// One buffer. Null bytes or n <= 0 take nothing.
void SplitBuffer(SplitterState& state, const uint8_t* bytes, int32_t n);

// Moves pendingFrame into frames as an EncodedFrame, with parameterSets in
// front when prependHeader is 1, then empties it and sets prependHeader to
// ppsSeen. False when memory runs out: a level-2 line is logged and the state
// is as it was. With nothing pending there is nothing to save: true.
bool SavePendingFrame(SplitterState& state);
