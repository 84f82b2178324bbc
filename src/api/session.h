// One encoding session: everything an opening acquires, owned, and where the
// session stands. The owners are declared so that the destructor releases
// them in closing order (the last declared goes first); closing itself is
// only the steps that must answer the host (stop the graph, discard what is
// left, answer losses), then the destructor.
//
// A session works on a record (api/session_record.h) that the push source
// reads in place. The default session's is the process's static one
// (api/default_session.h), which outlives every session; a session may also
// own a record of its own.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "api/com_apartment.h"
#include "api/graph_handles.h"
#include "api/session_record.h"
#include "api/session_token.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "channel/record_handle.h"
#include "common/win_handles.h"
#include "graph/graph_events.h"
#include "stream/loss_report.h"
#include "stream/session_log.h"

enum class SessionPhase {
  FailedOpening,  // opening, or NORVInit answered 1: the objects stay until the close
  Open,           // NORVInit answered 0
};

// What one session hands the next on the same record: a MANUAL that keeps
// its value when its line disappears, and the total of the waits the
// encode lines report since the library was loaded.
struct SessionCarry {
  int32_t manualMode = 0;       // MANUAL keeps its last value when its line disappears
  int32_t encodeWaitTotal = 0;  // milliseconds spent waiting for the slot, all sessions' waits summed
};

// A record with its queue lock and the carry of the sessions on it: the
// default session's is the process's static one; a session may own one.
struct OwnedRecord {
  LockedRecord locked;
  SessionCarry carry;
};

struct Session {
  // On a record, and a carry, that outlive the session.
  Session(EncoderSession& record, SessionCarry& carry);
  // With a record of its own; logNumber names it in its log lines (0: none).
  explicit Session(int logNumber = 0);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  // Stops every filter of a stopped graph and restarts the record's stream
  // (keeping the parameter sets), then releases the owners below in closing
  // order.
  ~Session();

  // Declared first, so that it goes last.
  std::unique_ptr<OwnedRecord> ownRecord;
  EncoderSession& record;
  SessionCarry& carry;

  // Owners, released from the last to the first: the view, the events and
  // the section, the graph (on its thread, the source module last), the
  // library's COM, the token.
  SessionToken token;
  ComApartmentRelease com;
  GraphHandles graph;
  RecordHandle frameMapping;
  RecordHandle freeEvent;
  RecordHandle readyEvent;
  WriterView writerView;            // the encode operation's view of the frame section
  UniqueHandle leftPropertyWorker;  // a worker the opening's join left: the close joins it again

  SessionPhase phase = SessionPhase::FailedOpening;
  bool graphRunning = false;      // Run answered S_OK since the graph last stopped
  bool shortFrameLogged = false;  // a frame shorter than frameSize has been named once
  WriterHandover writerHandover;  // how long the writer watches the slots before it sleeps
  GraphReport graphReport;        // what the graph's event queue has reported
  bool streamFinished = false;    // the end-of-stream handshake has stopped the graph
  FrameLedger ledger;             // frames accepted, and those already answered as lost
  // Samples the callback dropped on a fault; only grows, from any thread
  // without a lock (the ledger notes it when counting begins).
  std::atomic<uint32_t> faultedSamples{0};
  // Whose lines the session's threads log, and its last error's text; shared
  // with a property worker that may outlive it.
  std::shared_ptr<SessionLogTag> logTag;
  // How the host's frames are laid out (NORV_FORMAT_*): the copy into the
  // channel makes them I420.
  uint32_t inputFormat = NORV_FORMAT_I420;
  // The default session's channel objects bear the process's names; those of
  // a session of the second interface have none (the push source takes them
  // by handle).
  bool namedChannel = true;
};

// At a close: the queued and pending frames go, under queueLock; the
// parameter sets stay.
void RestartStreamOfClosedSession(EncoderSession& record);

// The session's stream state back to its first value: the view unmapped,
// nothing reported, the end-of-stream handshake armed again, frames counted
// from here.
void ResetSessionState(Session& session);
