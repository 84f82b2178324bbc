// The helper's library's own frame section, mapped here while its channel
// hands frames over by the words (contracts/frame_handover.h): the host's
// frame then goes straight into the slot of the library's next frame, and
// the library hands it over without a copy of its own, so a 64-bit host's
// frame is copied once, as a 32-bit host's is. Without the words, or while
// that slot is not free, the frame goes through the bridge's input section
// as before, and the library waits for its slot within its own bounds.
#pragma once

#include <windows.h>

#include <cstdint>

#include "common/win_handles.h"
#include "common/word_handover.h"
#include "frame_handover.h"

class LibrarySlots {
 public:
  // A slot's bytes: here, and their address in the helper.
  struct Slot {
    uint8_t* here = nullptr;
    uint32_t there = 0;
  };

  // The slot of the library's next frame, once it is free: watched for as
  // long as the recent frames needed (frame_handover::kSpinCeilingUs at
  // most). Null when the library does not hand frames over by the words (yet)
  // or the slot stayed taken; the section of the session of helperId, for
  // frames of frameSize bytes, is opened at the first call, and once only
  // until Forget.
  Slot NextFreeSlot(DWORD helperId, int64_t frameSize);
  // The frame NextFreeSlot watched in vain for has been handed over the
  // other way: how long that took, the library's own wait for its slot
  // included, is what the next watch learns from (an encoder slower than the
  // frames soon leaves it no watch at all).
  void Missed();
  // Lets the section go: before the library may close its session (a view
  // kept here would keep the name, and the next opening would be refused)
  // and when the helper is gone.
  void Forget();

 private:
  bool Open(DWORD helperId, int64_t frameSize);
  void Unmap();
  const frame_handover::Block* Block() const;

  bool tried_ = false;
  // The last watch ended without a free slot.
  bool gaveUp_ = false;
  UniqueHandle section_;
  MappedView view_;
  int64_t frameSize_ = 0;
  uint32_t slots_ = 0;
  int64_t watchStart_ = 0;
  word_handover::SpinBudget budget_{frame_handover::kSpinCeilingUs};
};
