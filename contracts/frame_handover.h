// The frame channel's handover by words in shared memory, which the library
// and the push source use instead of the two events once both know it
// (common/word_handover.h says why and how a side waits). The library offers
// it in the session head (handoverOffered, handoverSlots) when it makes the
// frame section: the section then holds handoverSlots frame slots, the first
// at offset 0 as ever, then the block below, then the other slots, so that
// the block's place follows from the frame size alone. The push source takes
// the offer by writing the version into handoverTaken when it is handed the
// record, before any frame. Either side that knows only the events leaves
// those fields 0, and the channel is the two events and the one frame at the
// section's start, as it always was; the events then keep their meaning.
//
// With the words, the events only wake a side that said it sleeps: their
// states say nothing about the slots. Frames are numbered from the
// session's first; frame n goes in slot n % slots, in that order. A slot
// goes Free -> Ready when the writer has copied a frame into it and set its
// length, Ready -> Free when the reader has copied the frame out, or Ready ->
// Taken when the reader lends a sample over the slot's bytes, and Taken ->
// Free when that sample is let go.
//
// While a slot is Free nobody reads it, so the process the library works
// for through a helper (the 64-bit library, in a 64-bit host) may write the
// next frame into the next frame's slot itself and have the library handed
// that slot's address in the library's own view (writerView): the library
// finds the frame where it goes and hands it over without copying it.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace frame_handover {

// The layout and the rules of this header.
constexpr uint8_t kVersion = 1;
// Slots a section may hold: a power of two, so that the frame numbers may wrap.
constexpr uint32_t kMostSlots = 8;
constexpr uint32_t kSlotAlignment = 4096;
constexpr uint32_t kBlockBytes = 4096;
// The longest either side watches the words before it sleeps: a frame's
// interval while both keep up, at 1080p also through the 64-bit bridge, is
// shorter; a wake-up through the wineserver costs a tenth to a third of it.
// Each side watches only as long as its recent waits took (SpinBudget).
constexpr uint32_t kSpinCeilingUs = 500;

inline uint64_t SlotStride(int64_t frameSize) {
  const uint64_t size = frameSize > 0 ? static_cast<uint64_t>(frameSize) : 0;
  return (size + kSlotAlignment - 1) / kSlotAlignment * kSlotAlignment;
}
inline uint64_t BlockOffset(int64_t frameSize) { return SlotStride(frameSize); }
inline uint64_t SlotOffset(int64_t frameSize, uint32_t slot) {
  return slot == 0 ? 0 : BlockOffset(frameSize) + kBlockBytes + (slot - 1) * SlotStride(frameSize);
}
inline uint64_t SectionBytes(int64_t frameSize, uint32_t slots) { return slots * SlotStride(frameSize) + kBlockBytes; }
inline bool SlotsUsable(uint32_t slots) { return slots >= 1 && slots <= kMostSlots && (slots & (slots - 1)) == 0; }

// A slot's word: its state in the low two bits, above them how often it was
// lent, so that a sample let go late (after the library gave every slot back
// at a stop) cannot free a slot that has been written again since.
enum SlotState : uint32_t { kFree = 0, kReady = 1, kTaken = 2 };
constexpr LONG kStateMask = 3;
inline SlotState StateOf(LONG word) { return static_cast<SlotState>(word & kStateMask); }
inline LONG WithState(LONG word, SlotState state) { return (word & ~kStateMask) | static_cast<LONG>(state); }
// Taken again: the next lending.
inline LONG Lent(LONG word) {
  return static_cast<LONG>((static_cast<uint32_t>(word) & ~3u) + 4u) | static_cast<LONG>(kTaken);
}

// What each side's waits cost, counted by that side alone, for benchmarks.
struct SideFigures {
  uint32_t watched;    // waits that ended while watching the words
  uint32_t slept;      // waits that slept on the event
  uint64_t spinTicks;  // performance-counter ticks spent watching
  uint32_t wakes;      // events set to wake the other side
  uint32_t unused;
};

struct Block {
  // The writer's line (the library).
  volatile LONG writerNext;      // the number of the next frame it hands over
  volatile LONG writerSleeping;  // 1 while it sleeps on the free event
  SideFigures writerFigures;
  // Where the library's own view of this section begins in its process, set
  // once it has handed a frame over by the words; 0 before.
  volatile uint32_t writerView;
  uint32_t framesInPlace;  // frames it found in their slot, for benchmarks
  uint8_t writerPad[24];
  // The reader's line (the push source).
  volatile LONG readerNext;      // the number of the next frame it takes
  volatile LONG readerSleeping;  // 1 while it sleeps on the ready event
  // The error that ended its stream, set before it gives a slot back for it:
  // the writer, which finds the slot free, reads the graph's queue then.
  volatile LONG readerFailure;
  uint32_t framesLent;  // frames delivered in a sample over their slot
  SideFigures readerFigures;
  uint8_t readerPad[24];
  // The slots.
  volatile LONG slotWord[kMostSlots];
  volatile uint32_t slotLength[kMostSlots];  // set by the writer before Ready
};

static_assert(offsetof(Block, writerNext) == 0, "block layout");
static_assert(offsetof(Block, writerView) == 32, "block layout");
static_assert(offsetof(Block, readerNext) == 64, "the reader's line");
static_assert(offsetof(Block, slotWord) == 128, "the slots' line");
static_assert(sizeof(Block) == 192, "block layout");
static_assert(sizeof(Block) <= kBlockBytes, "the block fits its page");

}  // namespace frame_handover
