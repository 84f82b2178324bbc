// NORVEncode: hands one raw frame to the push-source filter through the frame
// channel, or ends the stream.
#include <windows.h>
#include <dshow.h>

#include "api/default_session.h"
#include "stream/log_line.h"
#include "api/operations.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "channel/wait_clock.h"
#include "common/win_handles.h"
#include "graph/graph_events.h"
#include "stream/loss_report.h"

namespace {

constexpr LONG kGraphStateTimeoutMs = 100;

// A graph that did not answer S_OK is tried again at the next frame. False
// when it did not start: its state is then asked and logged (LogGraphState).
bool RunGraphIfStopped(Session& session) {
  if (session.graphRunning) return true;
  IMediaControl* control = session.graph.mediaControl.get();
  HRESULT hr = control != nullptr ? control->Run() : E_POINTER;
  if (hr == S_OK) {
    LogLine(kLogDebug, channel_text::kNowRunning);
    session.graphRunning = true;
    return true;
  }
  LogLine(kLogDebug, channel_text::kCannotRun);
  return false;
}

void LogGraphState(const Session& session) {
  IMediaControl* control = session.graph.mediaControl.get();
  if (control == nullptr) return;
  OAFilterState state = State_Stopped;
  control->GetState(kGraphStateTimeoutMs, &state);
  LogLine(kLogDebug, channel_text::kGraphStatusFormat, static_cast<int>(state));
}

// The wait for the free slot, measured on the local clock.
struct SlotWait {
  bool woke;
  DWORD error;
  int32_t waited;
};

// Bounded, so that an encoder that stops taking frames gives the host its
// thread back: its end is a failed wait, with WAIT_TIMEOUT as the error. A
// reader whose delivery failed reports it where the wait finds it: a failed
// stream ends the wait at once, without a call into the wineserver per frame
// to ask (see WaitForWriterSlot).
SlotWait WaitForFreeSlot(Session& session) {
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  DWORD woke = WaitForWriterSlot(session, kSlotWaitBoundMs);
  DWORD error = woke == WAIT_TIMEOUT ? WAIT_TIMEOUT : GetLastError();
  GetLocalTime(&after);
  return SlotWait{woke == WAIT_OBJECT_0, error, ElapsedMilliseconds(before, after)};
}

// A failed stream takes no more frames: its reader gave the slot back and
// will not read it again, or its encoder took no frame within the bound. The
// first answer after a loss says how many frames it lost; the others why.
EncodeOutcome RefuseForFailedStream(Session& session) {
  if (!AnswerLostFrames(session)) LogFailedStream(session);
  return EncodeOutcome::kFailed;
}

// A host that does not collect would otherwise fill the process's memory
// until frames are dropped: over the bound no frame is taken, none queued is
// lost, and the host goes on once it has collected.
bool RefuseWhileQueueFull(const EncoderSession& s) {
  const uint32_t waiting = s.frames.size();
  const uint64_t bytes = s.frames.bytes();
  if (waiting < kQueuedFramesBound && bytes < kQueuedBytesBound) return false;
  LogLine(kLogError, channel_text::kQueueFullFormat, static_cast<int>(waiting), static_cast<unsigned long long>(bytes));
  return true;
}

// Adds the wait to the total and logs it; false, after logging why, when the
// wait failed.
bool AccountForWait(Session& session, const SlotWait& wait) {
  int32_t& total = session.carry.encodeWaitTotal;
  total = static_cast<int32_t>(static_cast<uint32_t>(total) + static_cast<uint32_t>(wait.waited));
  LogLine(kLogDebug, channel_text::kWaitTimeFormat, wait.waited, total);
  if (!wait.woke) {
    LogLine(kLogError, channel_text::kWaitFailedFormat, static_cast<int>(wait.error));
    // One bound per fault: an encoder that took no frame in 5 s is not
    // waited for again.
    if (wait.error == WAIT_TIMEOUT) MarkStreamStalled(session);
    return false;
  }
  return true;
}

// A short frame is handed over as the host gave it; the host hears of it once.
void NoteShortFrame(Session& session, uint32_t bufferLength) {
  const int64_t frameSize = session.record.frameSize;
  if (static_cast<int64_t>(bufferLength) >= frameSize || session.shortFrameLogged) return;
  session.shortFrameLogged = true;
  LogLine(kLogError, channel_text::kShortFrameFormat, static_cast<unsigned>(bufferLength), frameSize);
}

// Takes the slot, writes the frame and hands it to the reader. A frame that
// cannot be written is not handed over: the slot is free again, so the next
// call neither blocks for ever nor passes on a half-written frame.
bool HandOver(Session& session, const uint8_t* buffer, uint32_t bufferLength) {
  TakeWriterSlot(session);
  if (!WriteChannelFrame(session, buffer, bufferLength)) {
    ReturnWriterSlot(session);
    return false;
  }
  PublishWrittenFrame(session, bufferLength);
  NoteShortFrame(session, bufferLength);
  return true;
}

EncodeOutcome Encode(Session& session, const uint8_t* buffer, uint32_t bufferLength) {
  EncoderSession& s = session.record;

  if (bufferLength == 0 || buffer == nullptr) {
    LogLine(kLogDebug, channel_text::kReadyToStop);
    // What the graph reported so far came before the end was asked for.
    ReadGraphEvents(session);
    s.stopRequested = 1;
    SetEvent(s.readyEvent);
    return AnswerLostFrames(session) ? EncodeOutcome::kEndedLost : EncodeOutcome::kEnded;
  }
  if (s.stopRequested == 1) {
    LogLine(kLogError, channel_text::kFilterStopped);
    return EncodeOutcome::kAfterEnd;
  }
  if (static_cast<int64_t>(bufferLength) > s.frameSize) {
    LogLine(kLogError, channel_text::kTooLargeFormat, static_cast<int>(bufferLength), s.frameSize);
    return EncodeOutcome::kTooLong;
  }
  if (StreamFailed(session)) return RefuseForFailedStream(session);
  // Frames the splitter could not store: the host hears of them before it
  // hands over another.
  if (AnswerLostFrames(session)) return EncodeOutcome::kLost;
  if (RefuseWhileQueueFull(s)) return EncodeOutcome::kQueueFull;

  const bool running = RunGraphIfStopped(session);
  const SlotWait wait = WaitForFreeSlot(session);
  const HRESULT failure = wait.woke ? GraphReported(session).failure : S_OK;
  // A graph still on its way to running completes once its renderer has a
  // sample: the frame goes first, so asking for the state does not wait out
  // its time-out. The lines come in their usual order all the same.
  bool handedOver = false;
  if (!running && wait.woke && failure == S_OK && ChannelViewMapped(session)) {
    handedOver = HandOver(session, buffer, bufferLength);
  }
  if (!running) LogGraphState(session);
  if (!AccountForWait(session, wait)) {
    AnswerLostFrames(session);
    return EncodeOutcome::kFailed;
  }
  if (failure != S_OK) return RefuseForFailedStream(session);
  if (!handedOver && !HandOver(session, buffer, bufferLength)) return EncodeOutcome::kNotWritten;
  CountAcceptedFrame(session);
  LogLine(kLogDebug, channel_text::kEncodeExit);
  return EncodeOutcome::kTaken;
}

}  // namespace

EncodeOutcome EncodeFrameOutcome(Session* session, const uint8_t* buffer, uint32_t bufferLength) {
  LogLine(kLogDebug, channel_text::kEncodeEntryFormat, static_cast<int>(bufferLength));
  // Before an opening, after a failed one or after closing no reader runs:
  // a frame would wait for ever, or for the last session's objects.
  if (session == nullptr || session->phase != SessionPhase::Open) {
    LogLine(kLogError, channel_text::kNoSession);
    return EncodeOutcome::kNoSession;
  }
  return Encode(*session, buffer, bufferLength);
}

int32_t FirstInterfaceAnswer(EncodeOutcome outcome) {
  switch (outcome) {
    case EncodeOutcome::kTaken:
    case EncodeOutcome::kEnded:
      return NORV_OK;
    case EncodeOutcome::kAfterEnd:
    case EncodeOutcome::kTooLong:
      return NORV_FRAME_REFUSED;
    default:
      return NORV_FAILED;
  }
}

int32_t EncodeFrame(Session* session, const uint8_t* buffer, uint32_t bufferLength) {
  return FirstInterfaceAnswer(EncodeFrameOutcome(session, buffer, bufferLength));
}

extern "C" int32_t NORVEncode(void*, void*, const uint8_t* buffer, uint32_t bufferLength) {
  return EncodeFrame(DefaultSession(), buffer, bufferLength);
}
