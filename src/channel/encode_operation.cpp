// NORVEncode: hands one raw frame to the push-source filter through the frame
// channel, or ends the stream.
#include <windows.h>
#include <dshow.h>

#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/operations.h"
#include "api/session_record.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "channel/wait_clock.h"

int32_t encodeWaitTotal = 0;

namespace {

constexpr LONG kGraphStateTimeoutMs = 100;

// A graph that did not answer S_OK is tried again at the next frame.
void RunGraphIfStopped() {
  if (graphRunning != 0) return;
  IMediaControl* control = graphHandles.mediaControl;
  HRESULT hr = control != nullptr ? control->Run() : E_POINTER;
  if (hr == S_OK) {
    LogText(kLogDebug, channel_text::kNowRunning);
    graphRunning = 1;
    return;
  }
  LogText(kLogDebug, channel_text::kCannotRun);
  if (control == nullptr) return;
  OAFilterState state = State_Stopped;
  control->GetState(kGraphStateTimeoutMs, &state);
  LogFormat(kLogDebug, channel_text::kGraphStatusFormat, static_cast<int>(state));
}

// Blocks until the reader has freed the slot; the wait is measured and logged.
bool WaitForFreeSlot() {
  SYSTEMTIME before, after;
  GetLocalTime(&before);
  DWORD woke = WaitForSingleObject(encoderSession.freeEvent, INFINITE);
  DWORD error = GetLastError();
  GetLocalTime(&after);

  int32_t waited = ElapsedMilliseconds(before, after);
  encodeWaitTotal = static_cast<int32_t>(static_cast<uint32_t>(encodeWaitTotal) + static_cast<uint32_t>(waited));
  LogFormat(kLogDebug, channel_text::kWaitTimeFormat, waited, encodeWaitTotal);
  if (woke != WAIT_OBJECT_0) {
    LogFormat200(kLogError, channel_text::kWaitFailedFormat, static_cast<int>(error));
    return false;
  }
  return true;
}

}  // namespace

extern "C" int32_t NORVEncode(void*, void*, const uint8_t* buffer, uint32_t bufferLength) {
  EncoderSession& s = encoderSession;
  LogFormat(kLogDebug, channel_text::kEncodeEntryFormat, static_cast<int>(bufferLength));

  if (bufferLength == 0 || buffer == nullptr) {
    LogText(kLogDebug, channel_text::kReadyToStop);
    s.stopRequested = 1;
    SetEvent(s.readyEvent);
    return 0;
  }
  if (s.stopRequested == 1) {
    LogText(kLogError, channel_text::kFilterStopped);
    return 3;
  }
  if (static_cast<int64_t>(bufferLength) > s.frameSize) {
    LogFormat(kLogError, channel_text::kTooLargeFormat, static_cast<int>(bufferLength), s.frameSize);
    return 3;
  }

  RunGraphIfStopped();
  if (!WaitForFreeSlot()) return 1;
  ResetEvent(s.freeEvent);
  if (WriteChannelFrame(buffer, bufferLength) != 0) {
    // Nothing is handed over: the slot is free again, so the next call
    // neither blocks for ever nor passes on a half-written frame.
    SetEvent(s.freeEvent);
    return 1;
  }
  SetEvent(s.readyEvent);
  LogText(kLogDebug, channel_text::kEncodeExit);
  return 0;
}
