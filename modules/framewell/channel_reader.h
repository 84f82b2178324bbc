// The reading side of the frame channel: takes each frame the library's writer
// hands over out of the shared section, and ends the stream once the writer
// has ended it and no frame waits in the slot.
#pragma once

#include <windows.h>

#include <cstdint>

#include "companions/session_head.h"

class ChannelFrameSink {
 public:
  // One picture, length bytes: S_OK once it was passed on, otherwise what
  // stopped it. Reading ends on any other answer.
  virtual HRESULT DeliverFrame(const uint8_t* frame, uint32_t length) = 0;
  // The writer ended the stream and every frame has been taken.
  virtual void EndStream() = 0;
  // Downstream refused a frame for good: tell the graph, before the slot is
  // given back, so that the writer finds the failure once it has the slot.
  virtual void FailStream(HRESULT error) = 0;
  // The filter that takes the frames is stopped, as a stopping graph leaves
  // it before it stops this one.
  virtual bool DownstreamStopped() = 0;

 protected:
  ~ChannelFrameSink() = default;
};

// How long a refusal of the kind a stopping graph gives waits for the stop to
// show before it counts as downstream's failure.
constexpr DWORD kStopShowsMs = 200;

enum class ChannelReadEnd { kEndOfStream, kStopped, kFailed };

// Reads until the end of the stream, until stopEvent is set, or until anything
// fails. The section is mapped once for the whole call. A frame that could not
// be delivered because the graph is stopping (its stop event, or downstream
// stopped) stays in the slot for the next run; one that downstream refused fails the stream and frees the slot, so
// that the writer is not left waiting for a reader that has gone.
ChannelReadEnd ReadChannel(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink);
