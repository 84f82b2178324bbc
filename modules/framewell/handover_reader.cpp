// The reader by the words: watches the next frame's slot, sleeps on the ready
// event only after saying so in the block, and gives each slot back as soon
// as its frame is copied out (or leaves that to the sample lent over it).
#include "channel_reader.h"
#include "common/win_handles.h"
#include "common/word_handover.h"
#include "handover_slots.h"
#include "reader_endings.h"

namespace {

// What a sleep answers when the filter's stop event woke it.
constexpr DWORD kStopped = 0x1000;

// Waits for the next frame, or for the end of the stream; WAIT_OBJECT_0 when
// one came, kStopped at a stop, otherwise the failed wait's answer.
DWORD AwaitFrame(const SessionRecordHead& session, HandoverSlots& slots, uint32_t slot, HANDLE stopEvent,
                 word_handover::SpinBudget& budget) {
  auto ready = [&] { return slots.Ready(slot) || session.stopRequested == 1; };
  const HANDLE wakes[2] = {stopEvent, session.readyEvent};
  auto sleep = [&]() -> DWORD {
    const DWORD woke = WaitForMultipleObjects(2, wakes, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) return WAIT_OBJECT_0;
    return woke == WAIT_OBJECT_0 ? kStopped : woke;
  };
  frame_handover::Block& block = slots.block();
  const word_handover::Waited waited =
      word_handover::Await(ready, budget, &block.readerSleeping, session.readyEvent, sleep);
  ++(waited.slept ? block.readerFigures.slept : block.readerFigures.watched);
  block.readerFigures.spinTicks += static_cast<uint64_t>(waited.spinTicks);
  return waited.answer;
}

}  // namespace

ChannelReadEnd ReadChannelByWords(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink) {
  MappedView view(MapViewOfFile(session.frameMapping, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return FailReading(sink);
  HandoverSlots slots(static_cast<uint8_t*>(view.get()), session, session.freeEvent);
  word_handover::SpinBudget budget(frame_handover::kSpinCeilingUs);

  for (;;) {
    const uint32_t slot = slots.NextSlot();
    const DWORD woke = AwaitFrame(session, slots, slot, stopEvent, budget);
    if (woke == kStopped) return ChannelReadEnd::kStopped;
    if (woke != WAIT_OBJECT_0) return FailReading(sink);
    // The writer sets stopRequested after its last frame's slot: a frame that
    // is not there once the end is seen will not come.
    if (!slots.Ready(slot)) {
      sink.EndStream();
      return ChannelReadEnd::kEndOfStream;
    }
    bool lent = false;
    const HRESULT taken =
        sink.TakeFrame(ChannelFrame{slots.Bytes(slot), slots.Length(slot), static_cast<int>(slot)}, &lent);
    if (taken != S_OK) {
      const ChannelReadEnd end = EndOnRefusal(taken, stopEvent, sink);
      // A frame that cannot be taken at all would hold the writer until its
      // bound: the slot goes back with the failure, which the writer looks at
      // before it writes.
      if (end == ChannelReadEnd::kFailed) {
        slots.Fail(taken);
        slots.FreeTaken(slot);
      }
      return end;
    }
    if (lent) {
      ++slots.block().framesLent;
      slots.PassLent();
    } else {
      slots.FreeTaken(slot);
    }
    const HRESULT delivered = sink.DeliverTaken();
    if (delivered != S_OK) {
      const ChannelReadEnd end = EndOnRefusal(delivered, stopEvent, sink);
      if (end == ChannelReadEnd::kFailed) slots.Fail(delivered);
      return end;
    }
  }
}
