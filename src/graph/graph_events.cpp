#include "graph/graph_events.h"

#include <dshow.h>

#include "api/graph_handles.h"
#include "api/session_state.h"

namespace {

bool IsFailure(long code) {
  return code == EC_ERRORABORT || code == EC_ERRORABORTEX || code == EC_STREAM_ERROR_STOPPED;
}

void Take(long code, LONG_PTR first) {
  if (code == EC_COMPLETE) sessionState.graphReport.completed = true;
  if (IsFailure(code) && sessionState.graphReport.failure == S_OK) {
    const HRESULT error = static_cast<HRESULT>(first);
    sessionState.graphReport.failure = FAILED(error) ? error : E_FAIL;
  }
}

bool Ended() { return sessionState.graphReport.completed || sessionState.graphReport.failure != S_OK; }

}  // namespace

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

bool WaitForGraphEnd(DWORD ms) {
  IMediaEvent* events = graphHandles.mediaEvent;
  OAEVENT handle = 0;
  if (events == nullptr || FAILED(events->GetEventHandle(&handle))) return false;
  const DWORD start = GetTickCount();
  for (;;) {
    ReadGraphEvents();
    if (Ended()) return true;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= ms) return false;
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), ms - elapsed);
  }
}
