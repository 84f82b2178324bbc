// What the library holds for the session beside the shared record: one
// record, so that every opening starts each subsystem from the same clean
// slate. The process-wide flags and totals live where their owners put them.
#pragma once

#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "graph/graph_events.h"
#include "stream/loss_report.h"

struct SessionState {
  // A frame shorter than frameSize has been named once.
  bool shortFrameLogged = false;

  WriterView writerView;          // the encode operation's view of the frame section
  WriterHandover writerHandover;  // how long the writer watches the slots before it sleeps
  GraphReport graphReport;        // what the graph's event queue has reported
  bool streamFinished = false;    // the end-of-stream handshake has stopped the graph
  FrameLedger ledger;             // frames accepted, and those already answered as lost
};

extern SessionState sessionState;

// Every member back to its first value: the view unmapped, nothing reported,
// the end-of-stream handshake armed again, frames counted from here.
void ResetSessionState();
