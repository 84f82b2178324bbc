// NORVClose: discards leftovers, stops the graph and releases the session.
#include <windows.h>

#include "api/api_log_texts.h"
#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/operations.h"
#include "api/session_lifecycle.h"
#include "api/session_record.h"
#include "api/session_token.h"
#include "channel/frame_channel.h"
#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "graph/assemble_graph.h"
#include "graph/graph_events.h"
#include "props/property_dialog.h"
#include "stream/loss_report.h"
#include "stream/stream_end.h"
#include "stream/stream_reset.h"

SessionPhase sessionPhase = SessionPhase::Closed;

namespace {

void CloseField(HANDLE& field) {
  if (HANDLE h = field) {
    field = nullptr;
    CloseHandle(h);
  }
}

void DiscardLeftoverFrames() {
  uint32_t left = encoderSession.frames.size();
  if (left == 0) return;
  {
    CriticalSectionLock lock(&encoderSession.queueLock);
    encoderSession.frames.ReleaseAll();
  }
  LogFormat(kLogDebug, api_text::kFramesLeftFormat, static_cast<int>(left));
}

bool StopGraph() {
  IMediaControl* control = graphHandles.mediaControl;
  if (control == nullptr) return true;
  HRESULT hr = control->Stop();
  if (SUCCEEDED(hr)) return true;
  LogFormat200(kLogError, api_text::kStopFailedFormat, static_cast<int>(hr));
  OAFilterState state = State_Stopped;
  control->GetState(100, &state);
  LogFormat200(kLogError, api_text::kGraphStateFormat, static_cast<int>(state));
  return false;
}

// A graph whose run failed half way reports itself stopped but leaves the
// filters it had paused; their pins then refuse to be disconnected, and
// releasing the graph never ends. Each filter is stopped on its own as well
// (a no-op for the stopped filters of a stopped graph).
void StopEveryFilter() {
  IGraphBuilder* graph = graphHandles.graphBuilder;
  ComPtr<IEnumFilters> filters;
  if (graph == nullptr || FAILED(graph->EnumFilters(filters.ReleaseAndGetAddressOf()))) return;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) filter->Stop();
}

// Stopped graph: nothing more arrives, and every report of it is queued.
void ReleaseStoppedSession() {
  StopEveryFilter();
  // The frame the splitter was still assembling is the session's too: no
  // call after the close may finish it and deliver it (a failed stream's
  // collection would), and the close was the last answer to a loss. The
  // parameter sets stay for NORVGetSPSPPS until the next opening.
  {
    CriticalSectionLock lock(&encoderSession.queueLock);
    RestartStreamKeepingParameterSets(encoderSession);
  }
  StopCountingFrames();
  ReleaseChannelView();
  CloseField(encoderSession.readyEvent);
  CloseField(encoderSession.freeEvent);
  CloseField(encoderSession.frameMapping);
  ReleaseGraph();
  if (comInitialized == 1) {
    CoUninitialize();
    comInitialized = 0;
  }
  ReleaseSessionToken();
  sessionPhase = SessionPhase::Closed;
}

}  // namespace

int CloseSession() {
  if (!StopGraph()) return 1;
  ReleaseStoppedSession();
  return 0;
}

extern "C" int32_t NORVClose() {
  LogText(kLogDebug, api_text::kCloseEntry);
  // A worker left behind by the opening ends before what it reads goes.
  JoinLeftPropertyWorker();
  // A host that ended the stream and closes without collecting hears, as a
  // collection would tell it, of frames an encoder never finished: the end
  // has its bound before the stop.
  if (sessionPhase == SessionPhase::Open) AwaitEndOfStream();
  // The graph stops first, so that no frame arrives after the leftovers are
  // discarded; a graph that does not stop keeps them for the host.
  if (!StopGraph()) return NORV_FAILED;
  // Before any opening the lock was never initialised and the queue is empty.
  DiscardLeftoverFrames();
  // The last chance to answer a loss: the session is closed all the same.
  bool lost = false;
  if (sessionPhase == SessionPhase::Open) {
    ReadGraphEvents();
    lost = AnswerLostFrames();
  }
  ReleaseStoppedSession();
  LogText(kLogDebug, api_text::kCloseExit);
  return lost ? NORV_FAILED : NORV_OK;
}
