#include "channel/handover_writer.h"

#include "api/session_record.h"
#include "api/session_state.h"
#include "channel/frame_channel.h"
#include "graph/graph_events.h"

namespace fh = frame_handover;

namespace {

// What a sleep answers when the graph reported a failure: not a wake-up to
// look at the slot again (the slot may never come free).
constexpr DWORD kStreamFailed = 0x1000;

fh::Block* Block() {
  MapChannelView();
  void* view = ChannelView();
  const EncoderSession& s = encoderSession;
  if (view == nullptr) return nullptr;
  return reinterpret_cast<fh::Block*>(static_cast<uint8_t*>(view) + fh::BlockOffset(s.frameSize));
}

uint32_t SlotOf(LONG frame) { return static_cast<uint32_t>(frame) & (encoderSession.handoverSlots - 1u); }

// The free event's wait for what is left of ms since start, watching the
// graph's queue as the events' writer does.
DWORD SleepOnFreeEvent(DWORD start, DWORD ms) {
  const DWORD elapsed = GetTickCount() - start;
  const DWORD woke = WaitForObjectOrGraphFailure(encoderSession.freeEvent, elapsed >= ms ? 0 : ms - elapsed);
  if (woke == WAIT_OBJECT_0 && GraphReported().failure != S_OK) return kStreamFailed;
  return woke;
}

// Waits for done() as the sleeping writer, counting what the wait cost;
// kStreamFailed is a failure of the stream, not of the wait.
template <typename Done>
DWORD AwaitReader(fh::Block* block, Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  const word_handover::Waited waited =
      word_handover::Await(done, sessionState.writerHandover.budget, &block->writerSleeping, encoderSession.freeEvent,
                           [&] { return SleepOnFreeEvent(start, ms); });
  fh::SideFigures& figures = block->writerFigures;
  ++(waited.slept ? figures.slept : figures.watched);
  figures.spinTicks += static_cast<uint64_t>(waited.spinTicks);
  return waited.answer == kStreamFailed ? WAIT_OBJECT_0 : waited.answer;
}

// The reader's failure, or the queue's when it is due for a look: the graph's
// report is read only then, so that a stream that flows costs no call to the
// wineserver.
void LookAtTheQueueWhenDue(const fh::Block* block) {
  WriterHandover& w = sessionState.writerHandover;
  const DWORD now = GetTickCount();
  if (block->readerFailure == 0 && now - w.lastQueueLook < kQueueLookMs) return;
  w.lastQueueLook = now;
  ReadGraphEvents();
}

}  // namespace

uint64_t PlanFrameSection() {
  EncoderSession& s = encoderSession;
  s.handoverTaken = 0;
  s.handoverReserved = 0;
  const uint64_t words = fh::SectionBytes(s.frameSize, kChannelSlots);
  if (words <= kLargestWordsSection) {
    s.handoverOffered = fh::kVersion;
    s.handoverSlots = kChannelSlots;
    return words;
  }
  s.handoverOffered = 0;
  s.handoverSlots = 0;
  return static_cast<uint64_t>(s.frameSize);
}

bool HandsOverByWords() {
  const EncoderSession& s = encoderSession;
  return s.handoverOffered == fh::kVersion && s.handoverTaken == fh::kVersion && fh::SlotsUsable(s.handoverSlots);
}

uint64_t NextFrameOffset() {
  if (!HandsOverByWords()) return 0;
  const fh::Block* block = Block();
  return block == nullptr ? 0 : fh::SlotOffset(encoderSession.frameSize, SlotOf(block->writerNext));
}

DWORD WaitForWriterSlot(DWORD ms) {
  if (!HandsOverByWords()) return WaitForObjectOrGraphFailure(encoderSession.freeEvent, ms);
  if (GraphReported().failure != S_OK) return WAIT_OBJECT_0;
  fh::Block* block = Block();
  // No view, no slot to wait for: the write that follows says why.
  if (block == nullptr) return WAIT_OBJECT_0;
  const uint32_t slot = SlotOf(block->writerNext);
  auto slotFree = [block, slot] { return fh::StateOf(block->slotWord[slot]) == fh::kFree; };
  const DWORD start = GetTickCount();
  DWORD answer = AwaitReader(
      block, [&] { return slotFree() || block->readerFailure != 0; }, ms);
  if (answer != WAIT_OBJECT_0) return answer;
  LookAtTheQueueWhenDue(block);
  if (slotFree() || GraphReported().failure != S_OK) return WAIT_OBJECT_0;
  // A reader that failed outside a graph told nobody: only the slot counts.
  const DWORD elapsed = GetTickCount() - start;
  return AwaitReader(block, slotFree, elapsed >= ms ? 0 : ms - elapsed);
}

void TakeWriterSlot() {
  if (!HandsOverByWords()) ResetEvent(encoderSession.freeEvent);
}

void ReturnWriterSlot() {
  if (!HandsOverByWords()) SetEvent(encoderSession.freeEvent);
}

bool FrameInItsSlot(const uint8_t* frame, const uint8_t* slot) {
  if (frame != slot) return false;
  if (fh::Block* block = HandsOverByWords() ? Block() : nullptr) ++block->framesInPlace;
  return true;
}

void PublishWrittenFrame(uint32_t length) {
  EncoderSession& s = encoderSession;
  fh::Block* block = HandsOverByWords() ? Block() : nullptr;
  if (block == nullptr) {
    SetEvent(s.readyEvent);
    return;
  }
  const uint32_t slot = SlotOf(block->writerNext);
  const auto view = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ChannelView()));
  if (block->writerView != view) block->writerView = view;
  block->slotLength[slot] = length;
  InterlockedExchange(&block->slotWord[slot], fh::WithState(block->slotWord[slot], fh::kReady));
  block->writerNext = block->writerNext + 1;
  if (word_handover::WakeIfSleeping(&block->readerSleeping, s.readyEvent)) ++block->writerFigures.wakes;
}

DWORD WaitUntilFramesTaken(DWORD ms) {
  if (!HandsOverByWords()) return WaitForObjectOrGraphFailure(encoderSession.freeEvent, ms);
  if (GraphReported().failure != S_OK) return WAIT_OBJECT_0;
  fh::Block* block = Block();
  if (block == nullptr) return WAIT_OBJECT_0;
  const DWORD answer = AwaitReader(
      block, [block] { return block->readerNext == block->writerNext || block->readerFailure != 0; }, ms);
  if (answer == WAIT_OBJECT_0 && block->readerFailure != 0) ReadGraphEvents();
  return answer;
}

void EmptyChannelOfStoppedGraph() {
  EncoderSession& s = encoderSession;
  ResetEvent(s.readyEvent);
  SetEvent(s.freeEvent);
  fh::Block* block = HandsOverByWords() ? Block() : nullptr;
  if (block == nullptr) return;
  for (uint32_t slot = 0; slot < s.handoverSlots; ++slot) {
    InterlockedExchange(&block->slotWord[slot], fh::WithState(block->slotWord[slot], fh::kFree));
  }
  block->readerNext = block->writerNext;
  block->readerFailure = 0;
  block->readerSleeping = 0;
  block->writerSleeping = 0;
}

uint32_t FramesWaitingInChannel() {
  if (!HandsOverByWords()) return WaitForSingleObject(encoderSession.freeEvent, 0) == WAIT_OBJECT_0 ? 0 : 1;
  const fh::Block* block = Block();
  return block == nullptr ? 0 : static_cast<uint32_t>(block->writerNext - block->readerNext);
}
