// The reading side of the frame channel: takes each frame the library's writer
// hands over out of the shared section, and ends the stream once the writer
// has ended it and no frame waits in the slot. With a library that offers the
// handover by words (contracts/frame_handover.h) it reads by the words and
// the section's slots, otherwise by the two events.
#pragma once

#include <windows.h>

#include <cstdint>

#include "session_head.h"

// One frame in the channel, as the reader hands it on.
struct ChannelFrame {
  const uint8_t* bytes;
  uint32_t length;
  // With the words, the slot it is in, which a sample may be lent over; -1
  // with the events.
  int slot;
};

class ChannelFrameSink {
 public:
  // Takes one picture out of the slot: copies it into a sample of its own,
  // or, when frame.slot is a slot, may lend a sample over the slot's bytes
  // (*lent then true), which gives the slot back itself once it is let go.
  // S_OK once taken; otherwise what stopped it (the picture then stays in
  // the slot).
  virtual HRESULT TakeFrame(const ChannelFrame& frame, bool* lent) = 0;
  // Passes the taken picture on and lets go of it: S_OK, otherwise what
  // stopped it.
  virtual HRESULT DeliverTaken() = 0;
  // The writer ended the stream and every frame has been taken.
  virtual void EndStream() = 0;
  // Downstream refused a frame for good: tell the graph, so that the writer
  // finds the failure in its next wait for the slot.
  virtual void FailStream(HRESULT error) = 0;
  // The filter that takes the frames is stopped, as a stopping graph leaves
  // it before it stops this one.
  virtual bool DownstreamStopped() = 0;

 protected:
  ~ChannelFrameSink() = default;
};

enum class ChannelReadEnd { kEndOfStream, kStopped, kFailed };

// The record offers the words and this reader took them: SetSession's part.
// Answers whether frames will go by the words.
bool TakeHandoverOffer(SessionRecordHead& session);
bool ReadsByWords(const SessionRecordHead& session);

// Reads until the end of the stream, until stopEvent is set, or until anything
// fails. The section is mapped once for the whole call. Each frame is copied
// out (or lent) and the slot given back (or left to the lent sample) before
// the frame goes downstream, so that the writer copies the next frame while
// the encoder works on this one. When the graph is stopping (its stop event,
// or downstream stopped), a frame still in the slot stays there for the next
// run, and one already taken is dropped with everything else in flight. A
// frame downstream refused otherwise fails the stream, and reading ends.
ChannelReadEnd ReadChannel(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink);

// The reader by the words (handover_reader.cpp).
ChannelReadEnd ReadChannelByWords(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink);
