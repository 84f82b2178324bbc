#include "channel/handover_writer.h"

#include "api/session.h"
#include "channel/frame_channel.h"
#include "graph/graph_events.h"

namespace fh = frame_handover;

namespace {

// What a sleep answers when the graph reported a failure: not a wake-up to
// look at the slot again (the slot may never come free).
constexpr DWORD kStreamFailed = 0x1000;

fh::Block* Block(Session& session) {
  MapChannelView(session);
  void* view = ChannelView(session);
  const EncoderSession& s = session.record;
  if (view == nullptr) return nullptr;
  return reinterpret_cast<fh::Block*>(static_cast<uint8_t*>(view) + fh::BlockOffset(s.frameSize));
}

uint32_t SlotOf(const Session& session, LONG frame) {
  return static_cast<uint32_t>(frame) & (session.record.handoverSlots - 1u);
}

// The free event's wait for what is left of ms since start, watching the
// graph's queue as the events' writer does.
DWORD SleepOnFreeEvent(Session& session, DWORD start, DWORD ms) {
  const DWORD elapsed = GetTickCount() - start;
  const DWORD woke = WaitForObjectOrGraphFailure(session, session.record.freeEvent, elapsed >= ms ? 0 : ms - elapsed);
  if (woke == WAIT_OBJECT_0 && GraphReported(session).failure != S_OK) return kStreamFailed;
  return woke;
}

// Waits for done() as the sleeping writer, counting what the wait cost;
// kStreamFailed is a failure of the stream, not of the wait.
template <typename Done>
DWORD AwaitReader(Session& session, fh::Block* block, Done done, DWORD ms) {
  const DWORD start = GetTickCount();
  const word_handover::Waited waited =
      word_handover::Await(done, session.writerHandover.budget, &block->writerSleeping, session.record.freeEvent,
                           [&] { return SleepOnFreeEvent(session, start, ms); });
  fh::SideFigures& figures = block->writerFigures;
  ++(waited.slept ? figures.slept : figures.watched);
  figures.spinTicks += static_cast<uint64_t>(waited.spinTicks);
  return waited.answer == kStreamFailed ? WAIT_OBJECT_0 : waited.answer;
}

// The reader's failure, or the queue's when it is due for a look: the graph's
// report is read only then, so that a stream that flows costs no call to the
// wineserver.
void LookAtTheQueueWhenDue(Session& session, const fh::Block* block) {
  WriterHandover& w = session.writerHandover;
  const DWORD now = GetTickCount();
  if (block->readerFailure == 0 && now - w.lastQueueLook < kQueueLookMs) return;
  w.lastQueueLook = now;
  ReadGraphEvents(session);
}

}  // namespace

uint64_t PlanFrameSection(EncoderSession& s) {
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

bool HandsOverByWords(const EncoderSession& s) {
  return s.handoverOffered == fh::kVersion && s.handoverTaken == fh::kVersion && fh::SlotsUsable(s.handoverSlots);
}

uint64_t NextFrameOffset(Session& session) {
  if (!HandsOverByWords(session.record)) return 0;
  const fh::Block* block = Block(session);
  return block == nullptr ? 0 : fh::SlotOffset(session.record.frameSize, SlotOf(session, block->writerNext));
}

DWORD WaitForWriterSlot(Session& session, DWORD ms) {
  if (!HandsOverByWords(session.record)) return WaitForObjectOrGraphFailure(session, session.record.freeEvent, ms);
  if (GraphReported(session).failure != S_OK) return WAIT_OBJECT_0;
  fh::Block* block = Block(session);
  // No view, no slot to wait for: the write that follows says why.
  if (block == nullptr) return WAIT_OBJECT_0;
  const uint32_t slot = SlotOf(session, block->writerNext);
  auto slotFree = [block, slot] { return fh::StateOf(block->slotWord[slot]) == fh::kFree; };
  const DWORD start = GetTickCount();
  DWORD answer = AwaitReader(
      session, block, [&] { return slotFree() || block->readerFailure != 0; }, ms);
  if (answer != WAIT_OBJECT_0) return answer;
  LookAtTheQueueWhenDue(session, block);
  if (slotFree() || GraphReported(session).failure != S_OK) return WAIT_OBJECT_0;
  // A reader that failed outside a graph told nobody: only the slot counts.
  const DWORD elapsed = GetTickCount() - start;
  return AwaitReader(session, block, slotFree, elapsed >= ms ? 0 : ms - elapsed);
}

void TakeWriterSlot(Session& session) {
  if (!HandsOverByWords(session.record)) ResetEvent(session.record.freeEvent);
}

void ReturnWriterSlot(Session& session) {
  if (!HandsOverByWords(session.record)) SetEvent(session.record.freeEvent);
}

bool FrameInItsSlot(Session& session, const uint8_t* frame, const uint8_t* slot) {
  if (frame != slot) return false;
  if (fh::Block* block = HandsOverByWords(session.record) ? Block(session) : nullptr) ++block->framesInPlace;
  return true;
}

void PublishWrittenFrame(Session& session, uint32_t length) {
  EncoderSession& s = session.record;
  fh::Block* block = HandsOverByWords(s) ? Block(session) : nullptr;
  if (block == nullptr) {
    SetEvent(s.readyEvent);
    return;
  }
  const uint32_t slot = SlotOf(session, block->writerNext);
  const auto view = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ChannelView(session)));
  if (block->writerView != view) block->writerView = view;
  block->slotLength[slot] = length;
  InterlockedExchange(&block->slotWord[slot], fh::WithState(block->slotWord[slot], fh::kReady));
  block->writerNext = block->writerNext + 1;
  if (word_handover::WakeIfSleeping(&block->readerSleeping, s.readyEvent)) ++block->writerFigures.wakes;
}

DWORD WaitUntilFramesTaken(Session& session, DWORD ms) {
  if (!HandsOverByWords(session.record)) return WaitForObjectOrGraphFailure(session, session.record.freeEvent, ms);
  if (GraphReported(session).failure != S_OK) return WAIT_OBJECT_0;
  fh::Block* block = Block(session);
  if (block == nullptr) return WAIT_OBJECT_0;
  const DWORD answer = AwaitReader(
      session, block, [block] { return block->readerNext == block->writerNext || block->readerFailure != 0; }, ms);
  if (answer == WAIT_OBJECT_0 && block->readerFailure != 0) ReadGraphEvents(session);
  return answer;
}

void EmptyChannelOfStoppedGraph(Session& session) {
  EncoderSession& s = session.record;
  ResetEvent(s.readyEvent);
  SetEvent(s.freeEvent);
  fh::Block* block = HandsOverByWords(s) ? Block(session) : nullptr;
  if (block == nullptr) return;
  for (uint32_t slot = 0; slot < s.handoverSlots; ++slot) {
    InterlockedExchange(&block->slotWord[slot], fh::WithState(block->slotWord[slot], fh::kFree));
  }
  block->readerNext = block->writerNext;
  block->readerFailure = 0;
  block->readerSleeping = 0;
  block->writerSleeping = 0;
}

uint32_t FramesWaitingInChannel(Session& session) {
  if (!HandsOverByWords(session.record)) {
    return WaitForSingleObject(session.record.freeEvent, 0) == WAIT_OBJECT_0 ? 0 : 1;
  }
  const fh::Block* block = Block(session);
  return block == nullptr ? 0 : static_cast<uint32_t>(block->writerNext - block->readerNext);
}
