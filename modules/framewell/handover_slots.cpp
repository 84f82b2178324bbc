/*
 * Works the reader's half of the slot words in shared memory. The frame at readerNext is either
 * copied out and freed at once, or turned into a lending that a sample gives back later. Both
 * paths move readerNext on, and the writer is woken only when it has said it sleeps.
 */
#include "handover_slots.h"

#include "common/word_handover.h"

namespace fh = frame_handover;

HandoverSlots::HandoverSlots(uint8_t* view, const SessionRecordHead& session, HANDLE freeEvent)
    : block_(reinterpret_cast<fh::Block*>(view + fh::BlockOffset(session.frameSize))),
      view_(view),
      frameSize_(session.frameSize),
      slots_(session.handoverSlots),
      freeEvent_(freeEvent) {}

// The mask needs a power-of-two slot count: with 4 slots, a readerNext of 6 gives slot 2.
uint32_t HandoverSlots::NextSlot() const { return static_cast<uint32_t>(block_->readerNext) & (slots_ - 1u); }

bool HandoverSlots::Ready(uint32_t slot) const { return fh::StateOf(block_->slotWord[slot]) == fh::kReady; }

const uint8_t* HandoverSlots::Bytes(uint32_t slot) const { return view_ + fh::SlotOffset(frameSize_, slot); }

uint32_t HandoverSlots::Length(uint32_t slot) const {
  // One local copy serves both the check and the result, as the shared length could change between
  // two reads.
  const uint32_t length = block_->slotLength[slot];
  const uint64_t room = static_cast<uint64_t>(frameSize_);
  return length < room ? length : static_cast<uint32_t>(room);
}

void HandoverSlots::FreeTaken(uint32_t slot) {
  InterlockedIncrement(&block_->readerNext);
  InterlockedExchange(&block_->slotWord[slot], fh::WithState(block_->slotWord[slot], fh::kFree));
  WakeWriter();
}

// A writer waiting for every frame to be taken (the warm-up's) waits for this.
void HandoverSlots::PassLent() {
  InterlockedIncrement(&block_->readerNext);
  WakeWriter();
}

bool HandoverSlots::TryLend(uint32_t slot, LONG* word) {
  const LONG ready = block_->slotWord[slot];
  if (fh::StateOf(ready) != fh::kReady) return false;
  const LONG lent = fh::Lent(ready);
  // Fails if the word changed since it was read, so one ready frame cannot be lent twice.
  if (InterlockedCompareExchange(&block_->slotWord[slot], lent, ready) != ready) return false;
  *word = lent;
  return true;
}

void HandoverSlots::GiveBack(uint32_t slot, LONG word) {
  if (InterlockedCompareExchange(&block_->slotWord[slot], fh::WithState(word, fh::kFree), word) != word) return;
  WakeWriter();
}

void HandoverSlots::Fail(HRESULT error) {
  // Success codes such as S_FALSE also end the reading; E_FAIL makes them recognisable as a
  // failure.
  InterlockedExchange(&block_->readerFailure, FAILED(error) ? error : E_FAIL);
  WakeWriter();
}

void HandoverSlots::WakeWriter() {
  // Lent samples come back on whichever thread let them go.
  if (word_handover::WakeIfSleeping(&block_->writerSleeping, freeEvent_)) {
    InterlockedIncrement(reinterpret_cast<volatile LONG*>(&block_->readerFigures.wakes));
  }
}
