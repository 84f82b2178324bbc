// The second interface's receive: the oldest access unit of a session whose
// facts are known, with those facts, once the frame queue has handed it on.
#pragma once

#include <cstdint>

#include "common/h264/frame_facts.h"
#include "stream/facts_queue.h"

struct Session;

enum class ReceiveOutcome {
  kDelivered,   // the unit is copied and gone from the queue
  kTooSmall,    // the unit needs more than the buffer: length says how much
  kNothingYet,  // no unit's facts are known yet
  kLost,        // a loss since the last answer was answered
  kFailed,      // the stream failed before the host ended it, every unit it gave delivered
  kEnded,       // the host ended the stream and every unit is delivered
};

// What a receive leaves with its answer.
struct ReceivedUnit {
  uint32_t length = 0;
  h264::FrameFacts facts;
};

// Once the host has ended the stream, the first call that finds nothing
// queued waits for the encoder's last output as NORVGetEncodedFrame does.
ReceiveOutcome ReceiveUnit(Session& session, FactsQueue& units, uint8_t* buffer, uint32_t capacity,
                           ReceivedUnit& received);
