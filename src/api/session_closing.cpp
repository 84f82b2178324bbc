// NORVClose: discards leftovers, stops the graph and releases the session.
#include <windows.h>

#include "api/api_log_texts.h"
#include "api/com_apartment.h"
#include "api/default_session.h"
#include "stream/log_line.h"
#include "api/operations.h"
#include "api/session_closing.h"
#include "common/win_handles.h"
#include "graph/graph_events.h"
#include "props/property_dialog.h"
#include "stream/loss_report.h"
#include "stream/stream_end.h"

namespace {

void DiscardLeftoverFrames(EncoderSession& record) {
  uint32_t left = record.frames.size();
  if (left == 0) return;
  {
    CriticalSectionLock lock(&record.queueLock);
    record.frames.ReleaseAll();
  }
  LogLine(kLogDebug, api_text::kFramesLeftFormat, static_cast<int>(left));
}

// The default session: the steps that answer, then its release. NORV_FAILED,
// without the exit line and with the session kept, when the graph does not
// stop.
int32_t CloseDefaultSession(Session& session) {
  bool lost = false;
  if (!AnswerClose(session, lost)) return NORV_FAILED;
  EndDefaultSession();
  LogLine(kLogDebug, api_text::kCloseExit);
  return lost ? NORV_FAILED : NORV_OK;
}

// No session is held: what a release would do to the record and to the
// library's COM is done all the same.
int32_t CloseWithoutSession() {
  EncoderSession& record = DefaultRecord();
  DiscardLeftoverFrames(record);
  RestartStreamOfClosedSession(record);
  LeaveComApartment();
  LogLine(kLogDebug, api_text::kCloseExit);
  return NORV_OK;
}

}  // namespace

bool AnswerClose(Session& session, bool& lost) {
  // A worker left behind by the opening ends before what it reads goes.
  JoinLeftPropertyWorker(session);
  const bool open = session.phase == SessionPhase::Open;
  // A host that ended the stream and closes without collecting hears, as a
  // collection would tell it, of frames an encoder never finished: the end
  // has its bound before the stop.
  if (open) AwaitEndOfStream(session);
  // The graph stops first, so that no frame arrives after the leftovers are
  // discarded; a graph that does not stop keeps them for the host.
  if (!CloseSession(session)) return false;
  DiscardLeftoverFrames(session.record);
  // The last chance to answer a loss: the session is closed all the same.
  lost = false;
  if (open) {
    ReadGraphEvents(session);
    lost = AnswerLostFrames(session);
  }
  return true;
}

bool CloseSession(Session& session) {
  IMediaControl* control = session.graph.mediaControl.get();
  if (control == nullptr) return true;
  HRESULT hr = control->Stop();
  if (SUCCEEDED(hr)) return true;
  LogLine(kLogError, api_text::kStopFailedFormat, static_cast<int>(hr));
  OAFilterState state = State_Stopped;
  control->GetState(100, &state);
  LogLine(kLogError, api_text::kGraphStateFormat, static_cast<int>(state));
  return false;
}

extern "C" int32_t NORVClose() {
  LogLine(kLogDebug, api_text::kCloseEntry);
  Session* session = DefaultSession();
  return session != nullptr ? CloseDefaultSession(*session) : CloseWithoutSession();
}
