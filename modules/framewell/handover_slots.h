// The reader's side of the handover block (contracts/frame_handover.h), over
// a view of the whole frame section: which slot holds the next frame, taking
// it, giving a slot back and waking the writer when it sleeps. The reader and
// the allocator that lends samples over the slots each hold one, over views
// of their own.
#pragma once

#include <windows.h>

#include <cstdint>

#include "frame_handover.h"
#include "session_head.h"

class HandoverSlots {
 public:
  // view: the whole section, mapped for writing; freeEvent: the writer's.
  HandoverSlots(uint8_t* view, const SessionRecordHead& session, HANDLE freeEvent);

  frame_handover::Block& block() const { return *block_; }
  uint32_t NextSlot() const;
  bool Ready(uint32_t slot) const;
  const uint8_t* Bytes(uint32_t slot) const;
  // The bytes of a slot's frame as the writer stated them, cut to the slot.
  uint32_t Length(uint32_t slot) const;

  // The next frame was copied out of its slot, or is dropped with a failure:
  // the slot is the writer's again.
  void FreeTaken(uint32_t slot);
  // The next frame was lent (TryLend): the reader moves past it, and a writer
  // that waits for every frame to be taken is woken.
  void PassLent();
  // Ready -> Taken with a new lending: the word to give it back with; false
  // when the slot holds no frame.
  bool TryLend(uint32_t slot, LONG* word);
  // Taken as word -> Free, unless the slot was given back and written again
  // since.
  void GiveBack(uint32_t slot, LONG word);
  // The stream failed: the writer, which may find a slot free, is told where
  // it looks before it writes.
  void Fail(HRESULT error);

 private:
  void WakeWriter();

  frame_handover::Block* block_;
  uint8_t* view_;
  int64_t frameSize_;
  uint32_t slots_;
  HANDLE freeEvent_;
};
