#include "graph/graph_events.h"

#include <dshow.h>

#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/session_record.h"
#include "api/session_state.h"
#include "graph/graph_log_texts.h"

namespace {

// How often a wait reads a queue whose handle cannot be waited on.
constexpr DWORD kQueuePollMs = 20;

bool IsFailure(long code) {
  return code == EC_ERRORABORT || code == EC_ERRORABORTEX || code == EC_STREAM_ERROR_STOPPED;
}

// Only the host ends the stream: an EC_COMPLETE before it asked is a
// filter's mistake, and taking it for the end would stop the graph on the
// pictures still inside the encoder.
void TakeCompletion() {
  if (encoderSession.stopRequested == 1) {
    sessionState.graphReport.completed = true;
  } else {
    LogText(kLogError, graph_text::kEarlyCompletion);
  }
}

void Take(long code, LONG_PTR first) {
  if (code == EC_COMPLETE) TakeCompletion();
  if (IsFailure(code) && sessionState.graphReport.failure == S_OK) {
    const HRESULT error = static_cast<HRESULT>(first);
    sessionState.graphReport.failure = FAILED(error) ? error : E_FAIL;
  }
}

HANDLE QueueHandle() {
  IMediaEvent* events = graphHandles.mediaEvent;
  OAEVENT handle = 0;
  if (events == nullptr || FAILED(events->GetEventHandle(&handle))) return nullptr;
  return reinterpret_cast<HANDLE>(handle);
}

bool IsSignalled(HANDLE object) { return WaitForSingleObject(object, 0) == WAIT_OBJECT_0; }

bool Ended() { return sessionState.graphReport.completed || sessionState.graphReport.failure != S_OK; }

}  // namespace

const GraphReport& GraphReported() { return sessionState.graphReport; }

const GraphReport& ReadGraphEvents() {
  IMediaEvent* events = graphHandles.mediaEvent;
  if (events == nullptr) return sessionState.graphReport;
  long code;
  LONG_PTR first, second;
  // Wine's GetEvent with a time-out answers at once on an empty queue: the
  // queue is only ever read without waiting, and waits are on its handle.
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
    Take(code, first);
    events->FreeEventParams(code, first, second);
  }
  return sessionState.graphReport;
}

void ForgetGraphEvents() {
  ReadGraphEvents();
  sessionState.graphReport = GraphReport{};
}

DWORD WaitForObjectOrGraphFailure(HANDLE object, DWORD ms) {
  if (GraphReported().failure != S_OK) return WAIT_OBJECT_0;
  // The queue comes first: when it and object are both signalled, the wait
  // answers the lower index, so a failure queued by then is never missed.
  HANDLE wakes[2] = {QueueHandle(), object};
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed >= ms ? 0 : ms - elapsed;
    if (wakes[0] == nullptr) {
      const DWORD woke = WaitForSingleObject(object, left < kQueuePollMs ? left : kQueuePollMs);
      if (woke == WAIT_OBJECT_0) {
        ReadGraphEvents();
        return woke;
      }
      if (woke != WAIT_TIMEOUT || left <= kQueuePollMs) return woke;
      if (ReadGraphEvents().failure != S_OK) return WAIT_OBJECT_0;
      continue;
    }
    const DWORD woke = WaitForMultipleObjects(2, wakes, FALSE, left);
    if (woke != WAIT_OBJECT_0) return woke == WAIT_OBJECT_0 + 1 ? WAIT_OBJECT_0 : woke;
    if (ReadGraphEvents().failure != S_OK) return WAIT_OBJECT_0;
    // A queue that stayed signalled once read would end every wait at once:
    // object alone then, with the queue read every kQueuePollMs, so that a
    // failure posted later is still seen long before the bound.
    if (IsSignalled(wakes[0])) wakes[0] = nullptr;
  }
}

bool WaitForGraphEnd(DWORD ms) {
  HANDLE queue = QueueHandle();
  if (queue == nullptr) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    ReadGraphEvents();
    if (Ended()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    WaitForSingleObject(queue, ms - elapsed);
  }
}
