#include "channel_reader.h"

#include <vfwmsgs.h>

#include "common/win_handles.h"

namespace {

constexpr DWORD kStopPollMs = 2;
// How long a refusal of the kind a stopping graph gives waits for the stop to
// show before it counts as downstream's failure.
constexpr DWORD kStopShowsMs = 200;

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// The writer never stores more than frameSize; a length beyond the section is
// cut to it rather than read past the view.
uint32_t FrameLength(const SessionRecordHead& session) {
  int64_t length = session.pendingLength;
  const int64_t section = static_cast<uint32_t>(session.frameSize);
  if (length < 0) return 0;
  return static_cast<uint32_t>(length < section ? length : section);
}

// What a stopping graph answers. It stops its filters from the renderer
// upwards, so downstream may refuse a frame so before this filter's own stop
// is signalled.
bool IsStopRefusal(HRESULT refusal) { return refusal == VFW_E_WRONG_STATE || refusal == VFW_E_NOT_COMMITTED; }

// Stopping only when the stop shows: this filter's stop event, or the filter
// downstream stopped. A filter that has just refused may set its state a
// moment later, so it is given kStopShowsMs; a driver that answers so while it
// runs fails the stream once they have passed.
bool IsStopping(HRESULT refusal, HANDLE stopEvent, ChannelFrameSink& sink) {
  if (IsSignalled(stopEvent)) return true;
  if (!IsStopRefusal(refusal)) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    if (sink.DownstreamStopped()) return true;
    if (GetTickCount() - start >= kStopShowsMs) return false;
    if (WaitForSingleObject(stopEvent, kStopPollMs) == WAIT_OBJECT_0) return true;
  }
}

// This order: signalling free first would let the writer's next ready
// signal be erased by our reset, and both sides would wait for ever.
void ReleaseSlot(const SessionRecordHead& session) {
  ResetEvent(session.readyEvent);
  SetEvent(session.freeEvent);
}

// What ends a run whose frame was refused: a stop, or a failed stream.
ChannelReadEnd EndOnRefusal(HRESULT refusal, HANDLE stopEvent, ChannelFrameSink& sink) {
  if (IsStopping(refusal, stopEvent, sink)) return ChannelReadEnd::kStopped;
  sink.FailStream(FAILED(refusal) ? refusal : E_FAIL);
  return ChannelReadEnd::kFailed;
}

ChannelReadEnd FailReading(ChannelFrameSink& sink) {
  const DWORD error = GetLastError();
  sink.FailStream(error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
  return ChannelReadEnd::kFailed;
}

}  // namespace

ChannelReadEnd ReadChannel(const SessionRecordHead& session, HANDLE stopEvent, ChannelFrameSink& sink) {
  // Failures of the reader itself fail the stream too, so that the writer
  // hears of them at its next wait instead of at its bound.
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
    const HRESULT taken = sink.TakeFrame(frame, FrameLength(session));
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
