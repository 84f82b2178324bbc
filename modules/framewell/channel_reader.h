// The reading side of the frame channel: takes each frame the library's writer
// hands over out of the shared section, and ends the stream once the writer
// has ended it and no frame waits in the slot.
#pragma once

#include <windows.h>

#include <cstdint>

#include "api/session_record.h"

class ChannelFrameSink {
 public:
  // One picture, length bytes. False when it could not be passed on: the frame
  // then stays in the slot for the next run, and reading ends.
  virtual bool DeliverFrame(const uint8_t* frame, uint32_t length) = 0;
  // The writer ended the stream and every frame has been taken.
  virtual void EndStream() = 0;

 protected:
  ~ChannelFrameSink() = default;
};

enum class ChannelReadEnd { kEndOfStream, kStopped, kFailed };

// Reads until the end of the stream, until stopEvent is set, or until anything
// fails. The section is mapped once for the whole call.
ChannelReadEnd ReadChannel(const SharedSessionRecord& session, HANDLE stopEvent, ChannelFrameSink& sink);
