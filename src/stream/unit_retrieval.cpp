#include "stream/unit_retrieval.h"

#include <cstring>

#include "stream/log_line.h"
#include "api/session.h"
#include "common/win_handles.h"
#include "stream/loss_report.h"
#include "stream/stream_end.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_splitter.h"

namespace {

// The queued frames go on to the facts queue, in decoding order, one at a
// time: each is read outside queueLock, which the streaming thread needs.
void TakeQueuedFrames(EncoderSession& s, FactsQueue& units) {
  for (;;) {
    EncodedFrame* frame = nullptr;
    {
      CriticalSectionLock lock(&s.queueLock);
      frame = s.frames.PopFront();
    }
    if (frame == nullptr) return;
    units.TakeUnit(frame);
  }
}

// Every unit the stream will give has come: it ended (or failed), the
// encoder's output is all queued and the splitter holds no picture.
bool StreamOver(Session& session) {
  EncoderSession& s = session.record;
  const bool ended = s.stopRequested == 1 && session.streamFinished;
  if (!ended && !StreamFailed(session)) return false;
  CriticalSectionLock lock(&s.queueLock);
  return s.frames.empty() && !PendingFrameHoldsPicture(s);
}

}  // namespace

ReceiveOutcome ReceiveUnit(Session& session, FactsQueue& units, uint8_t* buffer, uint32_t capacity,
                           ReceivedUnit& received) {
  // Taken before and after the end's handshake, which waits for a drained
  // queue and then queues the splitter's last picture.
  TakeQueuedFrames(session.record, units);
  FinishStreamWhenDrained(session);
  TakeQueuedFrames(session.record, units);
  const bool over = StreamOver(session);
  if (over) units.End();

  if (const EncodedFrame* ready = units.Ready(received.facts)) {
    received.length = ready->length;
    if (ready->length > capacity || buffer == nullptr) {
      LogLine(kLogDebug, stream_text::kBufferTooSmallFormat, static_cast<int>(ready->length),
              static_cast<int>(capacity));
      return ReceiveOutcome::kTooSmall;
    }
    std::memcpy(buffer, ready->data, ready->length);
    EncodedFrame::Release(units.PopReady());
    LogLine(kLogDebug, stream_text::kDeliveredFormat, static_cast<int>(received.length));
    return ReceiveOutcome::kDelivered;
  }
  // Units the host's pictures do not account for (an encoder that gave more
  // pictures than it took) can never have facts: at the end they go.
  if (over && units.size() != 0) {
    LogLine(kLogError, stream_text::kUnmatchedUnitsFormat, static_cast<int>(units.size()));
    units.Clear();
  }
  received.length = 0;
  if (AnswerLostFrames(session)) return ReceiveOutcome::kLost;
  if (!over) return ReceiveOutcome::kNothingYet;
  // A stream the host ended is over once its loss is told, whatever the end
  // met; one that failed before its end cannot go on.
  const bool endAsked = session.record.stopRequested == 1;
  return endAsked || !StreamFailed(session) ? ReceiveOutcome::kEnded : ReceiveOutcome::kFailed;
}
