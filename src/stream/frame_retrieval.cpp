// NORVGetEncodedFrame: hands the oldest queued frame to the host and finishes
// the end-of-stream handshake.
#include <windows.h>

#include <cstring>

#include "api/default_session.h"
#include "stream/log_line.h"
#include "api/operations.h"
#include "common/win_handles.h"
#include "stream/loss_report.h"
#include "stream/stream_end.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_splitter.h"

namespace {

int32_t AnswerNoFrame(uint32_t* length) {
  LogLine(kLogDebug, stream_text::kNoEncodedData);
  *length = 0;
  return NORV_OK;
}

// A null buffer has no room: the host learns the length it needs.
int32_t TakeOldestFrame(EncoderSession& s, uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  uint32_t capacity = buffer == nullptr ? 0 : *length;
  CriticalSectionLock lock(&s.queueLock);
  EncodedFrame* head = s.frames.front();
  if (head == nullptr) return AnswerNoFrame(length);
  if (head->length > capacity) {
    LogLine(kLogDebug, stream_text::kBufferTooSmallFormat, static_cast<int>(head->length), static_cast<int>(capacity));
    *length = head->length;
    return NORV_BUFFER_TOO_SMALL;
  }
  *length = head->length;
  std::memcpy(buffer, head->data, head->length);
  if (hasHeader != nullptr) *hasHeader = head->hasHeader;
  s.frames.Retire(s.frames.PopFront());
  LogLine(kLogDebug, stream_text::kDeliveredFormat, static_cast<int>(*length));
  return NORV_OK;
}

// Without a session (before the first opening, after a close) the record's
// queue is all there is: nothing is pending, and no loss is left to answer.
int32_t GetEncodedFrame(Session* session, uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  // Without the length nothing can be read or answered; the frame stays queued.
  if (length == nullptr) {
    LogLine(kLogError, stream_text::kNullFrameLength);
    return NORV_BUFFER_TOO_SMALL;
  }
  if (buffer == nullptr) LogLine(kLogError, stream_text::kNullFrameBuffer);
  if (hasHeader == nullptr) LogLine(kLogError, stream_text::kNullHeaderFlag);
  if (session != nullptr) FinishStreamWhenDrained(*session);
  const int32_t result =
      TakeOldestFrame(session != nullptr ? session->record : DefaultRecord(), buffer, length, hasHeader);
  // Drained: what the stream lost is answered now, once.
  if (result == NORV_OK && *length == 0 && session != nullptr && AnswerLostFrames(*session)) return NORV_FAILED;
  return result;
}

}  // namespace

void FinishStreamWhenDrained(Session& session) {
  EncoderSession& s = session.record;
  const bool ended = s.stopRequested == 1;
  if (!ended && !StreamFailed(session)) return;
  {
    CriticalSectionLock lock(&s.queueLock);
    if (!s.frames.empty()) return;
  }
  if (ended && !session.streamFinished) {
    AwaitEndOfStream(session);
    if (IMediaControl* control = session.graph.mediaControl.get()) control->Stop();
    session.streamFinished = true;
  }
  // Under the lock the streaming thread cannot touch the pending frame; a
  // save that ran out of memory is tried again by the next call.
  CriticalSectionLock lock(&s.queueLock);
  SavePendingFrame(s);
}

extern "C" int32_t NORVGetEncodedFrame(void*, uint8_t* buffer, uint32_t* length, int32_t* hasHeader) {
  LogLine(kLogDebug, stream_text::kGetFrameEntry);
  int32_t result = GetEncodedFrame(DefaultSession(), buffer, length, hasHeader);
  LogLine(kLogDebug, stream_text::kGetFrameExit);
  return result;
}
