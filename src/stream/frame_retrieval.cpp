// NORVGetEncodedFrame: hands the oldest queued frame to the host and finishes
// the end-of-stream handshake.
#include <windows.h>

#include <cstring>

#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/operations.h"
#include "api/session_record.h"
#include "common/win_handles.h"
#include "stream/retrieval.h"
#include "stream/stream_log_texts.h"

namespace {

constexpr DWORD kEndOfStreamPauseMs = 50;

// Once the host has ended the stream and the queue has run dry, stop the graph.
// The lock is not held while sleeping or stopping: the streaming thread may
// still deliver its last buffers meanwhile.
void StopGraphWhenDrained() {
  if (encoderSession.stopRequested != 1 || !QueueLockReady()) return;
  bool drained;
  {
    CriticalSectionLock lock(&encoderSession.queueLock);
    drained = encoderSession.frames.empty();
  }
  if (!drained) return;
  Sleep(kEndOfStreamPauseMs);
  if (IMediaControl* control = graphHandles.mediaControl) control->Stop();
  Sleep(kEndOfStreamPauseMs);
}

int32_t AnswerNoFrame(uint32_t* length) {
  LogText(kLogDebug, stream_text::kNoEncodedData);
  *length = 0;
  return 0;
}

// A null buffer has no room: the host learns the length it needs.
int32_t TakeOldestFrame(uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  if (!QueueLockReady()) return AnswerNoFrame(length);
  uint32_t capacity = buffer == nullptr ? 0 : *length;
  CriticalSectionLock lock(&encoderSession.queueLock);
  EncodedFrame* head = encoderSession.frames.front();
  if (head == nullptr) return AnswerNoFrame(length);
  if (head->length > capacity) {
    LogFormat(kLogDebug, stream_text::kBufferTooSmallFormat, static_cast<int>(head->length),
              static_cast<int>(capacity));
    *length = head->length;
    return 2;
  }
  *length = head->length;
  std::memcpy(buffer, head->data, head->length);
  if (hasHeader != nullptr) *hasHeader = head->hasHeader;
  EncodedFrame::Release(encoderSession.frames.PopFront());
  LogFormat(kLogDebug, stream_text::kDeliveredFormat, static_cast<int>(*length));
  return 0;
}

int32_t GetEncodedFrame(uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  // Without the length nothing can be read or answered; the frame stays queued.
  if (length == nullptr) {
    LogText(kLogError, stream_text::kNullFrameLength);
    return 2;
  }
  if (buffer == nullptr) LogText(kLogError, stream_text::kNullFrameBuffer);
  if (hasHeader == nullptr) LogText(kLogError, stream_text::kNullHeaderFlag);
  StopGraphWhenDrained();
  return TakeOldestFrame(buffer, length, hasHeader);
}

}  // namespace

extern "C" int32_t NORVGetEncodedFrame(void*, uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  LogText(kLogDebug, stream_text::kGetFrameEntry);
  int32_t result = GetEncodedFrame(buffer, length, hasHeader);
  LogText(kLogDebug, stream_text::kGetFrameExit);
  return result;
}
