// The writing side of the handover by words (contracts/frame_handover.h):
// what the library offers when it makes the frame section, the wait for the
// next frame's slot, and handing the slot to the reader. Each routine falls
// back on the two events when the session's reader did not take the offer.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/word_handover.h"
#include "frame_handover.h"

struct EncoderSession;
struct Session;

// The frames a section holds with the words: the host's copy of the next
// frame overlaps the reader's (or the encoder's) of this one.
constexpr uint32_t kChannelSlots = 2;
// Larger sections are not offered: the section is one frame, with the events.
constexpr uint64_t kLargestWordsSection = 512ull * 1024 * 1024;
// How often, at most, the writer reads the graph's queue when it never has
// to sleep (a look is a wineserver round trip): a failure another filter
// reports while the frames still flow is seen within this.
constexpr DWORD kQueueLookMs = 100;

// The writer's part of the session's state.
struct WriterHandover {
  word_handover::SpinBudget budget{frame_handover::kSpinCeilingUs};
  DWORD lastQueueLook = 0;
};

// Sets the record's offer for its frameSize (two slots and the block,
// when they fit kLargestWordsSection; none otherwise) and clears what a push
// source took; answers the bytes the frame section must have.
uint64_t PlanFrameSection(EncoderSession& record);

// The reader took the offer: frames go by the words.
bool HandsOverByWords(const EncoderSession& record);

// Where the next frame goes in the section: its slot's offset (0 with the
// events).
uint64_t NextFrameOffset(Session& session);

// Waits up to ms for the next frame's slot, as WaitForObjectOrGraphFailure
// waits for the free event: WAIT_OBJECT_0 once the slot is free or the graph
// has reported a failure (GraphReported tells which), WAIT_TIMEOUT, or the
// answer of a wait that failed (with the thread's error set).
DWORD WaitForWriterSlot(Session& session, DWORD ms);

// Takes the slot the wait found free, to write the frame (with the events:
// resets the free event), and gives it back when the frame could not be
// written.
void TakeWriterSlot(Session& session);
void ReturnWriterSlot(Session& session);

// The frame to hand over is at its slot's address already (written there by
// the 64-bit library, contracts/frame_handover.h): counted in the block's
// figures; nothing is to be copied.
bool FrameInItsSlot(Session& session, const uint8_t* frame, const uint8_t* slot);

// The frame is in its slot, length bytes: the slot is the reader's, and the
// reader is woken if it sleeps. With the events: the ready event.
void PublishWrittenFrame(Session& session, uint32_t length);

// Waits up to ms until the reader has taken every frame handed over, with
// the answers of WaitForWriterSlot (the warm-up's wait between its frames).
DWORD WaitUntilFramesTaken(Session& session, DWORD ms);

// The graph has stopped: every slot is free again and what waited in them is
// dropped, as is a failure the reader reported.
void EmptyChannelOfStoppedGraph(Session& session);

// How many frames handed over the reader has not taken yet (0 or 1 with the
// events, from the free event).
uint32_t FramesWaitingInChannel(Session& session);
