// The reading side of the frame channel: takes each frame the library's writer
// hands over out of the shared section, and ends the stream once the writer
// has ended it and no frame waits in the slot.
#pragma once

#include <windows.h>

#include <cstdint>

#include "session_head.h"

class ChannelFrameSink {
 public:
  // Copies one picture, length bytes, out of the slot into a sample of its
  // own: S_OK once the slot's bytes are no longer needed, otherwise what
  // stopped it (the picture then stays in the slot).
  virtual HRESULT TakeFrame(const uint8_t* frame, uint32_t length) = 0;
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

// Reads until the end of the stream, until stopEvent is set, or until anything
// fails. The section is mapped once for the whole call. Each frame is copied
// out and the slot given back before the frame goes downstream, so that the
// writer copies the next frame while the encoder works on this one. When the
// graph is stopping (its stop event, or downstream stopped), a frame still in
// the slot stays there for the next run, and one already taken is dropped
// with everything else in flight. A frame downstream refused otherwise fails
// the stream, and reading ends.
ChannelReadEnd ReadChannel(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink);
