#include "channel_reader.h"

#include "common/win_handles.h"
#include "frame_handover.h"
#include "reader_endings.h"

namespace fh = frame_handover;

namespace {

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The writer never stores more than frameSize; a length beyond the section is
// cut to it rather than read past the view.
uint32_t FrameLength(const SessionRecordHead& session) {
  int64_t length = session.pendingLength;
  const int64_t section = static_cast<uint32_t>(session.frameSize);
  if (length < 0) return 0;
  return static_cast<uint32_t>(length < section ? length : section);
}

// This order: signalling free first would let the writer's next ready
// signal be erased by our reset, and both sides would wait for ever.
void ReleaseSlot(const SessionRecordHead& session) {
  ResetEvent(session.readyEvent);
  SetEvent(session.freeEvent);
}

bool Offered(const SessionRecordHead& session) {
  return session.handoverOffered == fh::kVersion && fh::SlotsUsable(session.handoverSlots);
}

ChannelReadEnd ReadChannelByEvents(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink) {
  MappedView view(MapViewOfFile(session.frameMapping, FILE_MAP_READ, 0, 0, 0));
  if (!view) return FailReading(sink);
  const auto* frame = static_cast<const uint8_t*>(view.get());
  const HANDLE wakes[2] = {stopEvent, session.readyEvent};

  for (;;) {
    // The end, once no frame waits: the writer's end signal does not wait for the slot.
    if (session.stopRequested == 1 && IsSignalled(session.freeEvent)) {
      sink.EndStream();
      return ChannelReadEnd::kEndOfStream;
    }
    DWORD woke = WaitForMultipleObjects(2, wakes, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0) return ChannelReadEnd::kStopped;
    if (woke != WAIT_OBJECT_0 + 1) return FailReading(sink);
    // Ready while the slot is free: a bare end-of-stream signal. The writer
    // sets stopRequested before it sends one, so only then is it worth asking.
    if (session.stopRequested == 1 && IsSignalled(session.freeEvent)) continue;
    bool lent = false;
    const HRESULT taken = sink.TakeFrame(ChannelFrame{frame, FrameLength(session), -1}, &lent);
    if (taken != S_OK) {
      const ChannelReadEnd end = EndOnRefusal(taken, stopEvent, sink);
      // A frame that cannot be taken at all would hold the writer until its
      // bound: the slot goes back with the failure.
      if (end == ChannelReadEnd::kFailed) ReleaseSlot(session);
      return end;
    }
    ReleaseSlot(session);
    const HRESULT delivered = sink.DeliverTaken();
    if (delivered != S_OK) return EndOnRefusal(delivered, stopEvent, sink);
  }
}

}  // namespace

bool TakeHandoverOffer(SessionRecordHead& session) {
  if (!Offered(session)) return false;
  session.handoverTaken = fh::kVersion;
  return true;
}

bool ReadsByWords(const SessionRecordHead& session) {
  return Offered(session) && session.handoverTaken == fh::kVersion;
}

ChannelReadEnd ReadChannel(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink) {
  if (ReadsByWords(session)) return ReadChannelByWords(session, stopEvent, sink);
  return ReadChannelByEvents(session, stopEvent, sink);
}
