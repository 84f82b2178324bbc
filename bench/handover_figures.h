// What each side of the frame channel's handover counted in the section's
// block (contracts/frame_handover.h), read by name from the process that
// holds the graph: how often each side watched or slept, how long it watched,
// how many events it set, how many frames went in samples lent over the
// slots, how many the library found in their slot already (the 64-bit
// bridge's host writes them there). Not there with a library that hands
// frames over by the events.
#pragma once

#include <windows.h>

#include <cstdint>

#include "frame_handover.h"

struct HandoverFigures {
  bool read = false;
  frame_handover::SideFigures writer{}, reader{};
  uint32_t framesLent = 0;
  uint32_t framesInPlace = 0;
};

// The figures now, of the session of process with frames of frameSize bytes.
HandoverFigures ReadHandoverFigures(DWORD process, int64_t frameSize);
