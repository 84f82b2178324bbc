#include "stream/stream_end.h"

#include <dshow.h>

#include "api/graph_handles.h"
#include "api/session_record.h"
#include "api/session_state.h"
#include "graph/graph_events.h"
#include "stream/loss_report.h"

namespace {

// A graph that says it is stopped (the warm-up leaves it so until a frame
// runs it again) has no stream that could complete.
bool GraphStopped() {
  IMediaControl* control = graphHandles.mediaControl;
  OAFilterState state = State_Running;
  return control == nullptr || (SUCCEEDED(control->GetState(0, &state)) && state == State_Stopped);
}

}  // namespace

void AwaitEndOfStream() {
  FrameLedger& ledger = sessionState.ledger;
  if (encoderSession.stopRequested != 1 || ledger.endAwaited) return;
  ledger.endAwaited = true;
  // A stream that failed never completes: its report ends the wait too.
  if (StreamStalled() || GraphStopped()) return;
  if (!WaitForGraphEnd(kEndOfStreamBoundMs)) MarkStreamUnfinished();
}
