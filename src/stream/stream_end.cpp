#include "stream/stream_end.h"

#include <dshow.h>

#include "api/session.h"
#include "graph/graph_events.h"
#include "stream/loss_report.h"

namespace {

// A graph that says it is stopped (the warm-up leaves it so until a frame
// runs it again) has no stream that could complete.
bool GraphStopped(const Session& session) {
  IMediaControl* control = session.graph.mediaControl.get();
  OAFilterState state = State_Running;
  return control == nullptr || (SUCCEEDED(control->GetState(0, &state)) && state == State_Stopped);
}

}  // namespace

void AwaitEndOfStream(Session& session) {
  FrameLedger& ledger = session.ledger;
  if (session.record.stopRequested != 1 || ledger.endAwaited) return;
  ledger.endAwaited = true;
  // A stream that failed never completes: its report ends the wait too.
  if (StreamStalled(session) || GraphStopped(session)) return;
  if (!WaitForGraphEnd(session, kEndOfStreamBoundMs)) MarkStreamUnfinished(session);
}
