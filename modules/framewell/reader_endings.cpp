#include "reader_endings.h"

#include <vfwmsgs.h>

namespace {

constexpr DWORD kStopPollMs = 2;
// How long a refusal of the kind a stopping graph gives waits for the stop to
// show before it counts as downstream's failure.
constexpr DWORD kStopShowsMs = 200;

bool IsSignalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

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

}  // namespace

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
