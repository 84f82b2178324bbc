#include "api/session.h"

#include "graph/assemble_graph.h"
#include "stream/loss_report.h"
#include "stream/stream_reset.h"

void RestartStreamOfClosedSession(EncoderSession& record) {
  CriticalSectionLock lock(&record.queueLock);
  RestartStreamKeepingParameterSets(record);
}

Session::Session(EncoderSession& record, SessionCarry& carry)
    : record(record),
      carry(carry),
      frameMapping(&record.frameMapping),
      freeEvent(&record.freeEvent),
      readyEvent(&record.readyEvent),
      logTag(std::make_shared<SessionLogTag>()) {}

Session::Session(int logNumber)
    : ownRecord(new OwnedRecord),
      record(ownRecord->locked.record),
      carry(ownRecord->carry),
      frameMapping(&record.frameMapping),
      freeEvent(&record.freeEvent),
      readyEvent(&record.readyEvent),
      logTag(std::make_shared<SessionLogTag>(logNumber)) {}

Session::~Session() {
  StopEveryFilter(graph);
  // The frame the splitter was still assembling is the session's too: no
  // call after the close may finish it and deliver it (a failed stream's
  // collection would), and the close was the last answer to a loss. The
  // parameter sets stay for NORVGetSPSPPS until the next opening.
  RestartStreamOfClosedSession(record);
  if (record.graph == &graph) record.graph = nullptr;
}

void ResetSessionState(Session& session) {
  session.writerView.view.Reset();
  session.writerView.section = nullptr;
  session.shortFrameLogged = false;
  session.writerHandover = WriterHandover{};
  session.graphReport = GraphReport{};
  session.streamFinished = false;
  StartCountingFrames(session);
}
