#include "graph/graph_events.h"

#include <dshow.h>

#include "api/graph_handles.h"

namespace {

GraphReport report;

bool IsFailure(long code) {
  return code == EC_ERRORABORT || code == EC_ERRORABORTEX || code == EC_STREAM_ERROR_STOPPED;
}

void Take(long code, LONG_PTR first) {
  if (code == EC_COMPLETE) report.completed = true;
  if (IsFailure(code) && report.failure == S_OK) {
    const HRESULT error = static_cast<HRESULT>(first);
    report.failure = FAILED(error) ? error : E_FAIL;
  }
}

bool Ended() { return report.completed || report.failure != S_OK; }

}  // namespace

void ForgetGraphEvents() { report = GraphReport{}; }

const GraphReport& ReadGraphEvents() {
  IMediaEvent* events = graphHandles.mediaEvent;
  if (events == nullptr) return report;
  long code;
  LONG_PTR first, second;
  // Wine's GetEvent with a time-out answers at once on an empty queue: the
  // queue is only ever read without waiting, and waits are on its handle.
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
    Take(code, first);
    events->FreeEventParams(code, first, second);
  }
  return report;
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
