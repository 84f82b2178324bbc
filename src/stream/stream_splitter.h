// The splitter's rules: cut the encoder's Annex B output into whole access
// units by H.264's rules, whatever its packaging, take the SPS and PPS units
// out of each, and queue each access unit as a frame with its own sets as
// its header. Plain C++: the caller holds queueLock; logging goes through
// Pellmark's Log.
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
// bytes), each unit placed by the access-unit rule. What the rule cannot
// place until a later unit waits, across buffers if need be.
void SplitBuffer(SplitterState& state, const uint8_t* bytes, int32_t n);

// The end of the stream: the units still waiting join the pending frame,
// which moves into frames as an EncodedFrame. Its header is its own sets;
// when it is an IDR frame and the host takes no global headers, the SPS and
// PPS it refers to are added where its own sets lack them. The header goes
// after a leading delimiter. False when memory runs out: a level-2 line is
// logged and the pending frame stays for another try. With nothing pending
// there is nothing to save: true.
bool SavePendingFrame(SplitterState& state);

// Whether the frame being assembled holds a picture (a slice, or bytes of no
// known unit that began it), not only a delimiter or units before one.
bool PendingFrameHoldsPicture(const SplitterState& state);
