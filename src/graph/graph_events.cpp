#include "graph/graph_events.h"

#include <dshow.h>

#include "stream/log_line.h"
#include "api/session.h"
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
void TakeCompletion(Session& session) {
  if (session.record.stopRequested == 1) {
    session.graphReport.completed = true;
  } else {
    LogLine(kLogError, graph_text::kEarlyCompletion);
  }
}

void Take(Session& session, long code, LONG_PTR first) {
  if (code == EC_COMPLETE) TakeCompletion(session);
  if (IsFailure(code) && session.graphReport.failure == S_OK) {
    const HRESULT error = static_cast<HRESULT>(first);
    session.graphReport.failure = FAILED(error) ? error : E_FAIL;
  }
}

HANDLE QueueHandle(const Session& session) {
  IMediaEvent* events = session.graph.mediaEvent.get();
  OAEVENT handle = 0;
  if (events == nullptr || FAILED(events->GetEventHandle(&handle))) return nullptr;
  return reinterpret_cast<HANDLE>(handle);
}

bool IsSignalled(HANDLE object) { return WaitForSingleObject(object, 0) == WAIT_OBJECT_0; }

bool Ended(const Session& session) { return session.graphReport.completed || session.graphReport.failure != S_OK; }

}  // namespace

const GraphReport& GraphReported(const Session& session) { return session.graphReport; }

const GraphReport& ReadGraphEvents(Session& session) {
  IMediaEvent* events = session.graph.mediaEvent.get();
  if (events == nullptr) return session.graphReport;
  long code;
  LONG_PTR first, second;
  // Wine's GetEvent with a time-out answers at once on an empty queue: the
  // queue is only ever read without waiting, and waits are on its handle.
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
    Take(session, code, first);
    events->FreeEventParams(code, first, second);
  }
  return session.graphReport;
}

void ForgetGraphEvents(Session& session) {
  ReadGraphEvents(session);
  session.graphReport = GraphReport{};
}

DWORD WaitForObjectOrGraphFailure(Session& session, HANDLE object, DWORD ms) {
  if (GraphReported(session).failure != S_OK) return WAIT_OBJECT_0;
  // The queue comes first: when it and object are both signalled, the wait
  // answers the lower index, so a failure queued by then is never missed.
  HANDLE wakes[2] = {QueueHandle(session), object};
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD elapsed = GetTickCount() - start;
    const DWORD left = elapsed >= ms ? 0 : ms - elapsed;
    if (wakes[0] == nullptr) {
      const DWORD woke = WaitForSingleObject(object, left < kQueuePollMs ? left : kQueuePollMs);
      if (woke == WAIT_OBJECT_0) {
        ReadGraphEvents(session);
        return woke;
      }
      if (woke != WAIT_TIMEOUT || left <= kQueuePollMs) return woke;
      if (ReadGraphEvents(session).failure != S_OK) return WAIT_OBJECT_0;
      continue;
    }
    const DWORD woke = WaitForMultipleObjects(2, wakes, FALSE, left);
    if (woke != WAIT_OBJECT_0) return woke == WAIT_OBJECT_0 + 1 ? WAIT_OBJECT_0 : woke;
    if (ReadGraphEvents(session).failure != S_OK) return WAIT_OBJECT_0;
    // A queue that stayed signalled once read would end every wait at once:
    // object alone then, with the queue read every kQueuePollMs, so that a
    // failure posted later is still seen long before the bound.
    if (IsSignalled(wakes[0])) wakes[0] = nullptr;
  }
}

bool WaitForGraphEnd(Session& session, DWORD ms) {
  HANDLE queue = QueueHandle(session);
  if (queue == nullptr) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    ReadGraphEvents(session);
    if (Ended(session)) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    WaitForSingleObject(queue, ms - elapsed);
  }
}
