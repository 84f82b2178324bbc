#include "stream/loss_report.h"

#include <windows.h>

#include <cstdio>

#include "stream/log_line.h"
#include "api/session.h"
#include "channel/frame_channel.h"
#include "common/win_handles.h"
#include "graph/graph_events.h"
#include "stream/stream_end.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_splitter.h"

namespace {

uint32_t FaultedSinceBase(const Session& session) {
  return session.faultedSamples.load(std::memory_order_relaxed) - session.ledger.faultedBase;
}

// Pictures that never reached the queue, whatever the stream did.
uint32_t NotStored(const Session& session) {
  return session.record.frames.unstoredTotal() - session.ledger.unstoredBase + FaultedSinceBase(session);
}

// Frames out of the stream since counting began; the picture the splitter
// still holds comes out at the end of the stream. The caller holds queueLock.
uint32_t FramesProduced(const Session& session) {
  const EncoderSession& s = session.record;
  return s.frames.pushedTotal() - session.ledger.pushedBase + (PendingFrameHoldsPicture(s) ? 1u : 0u);
}

// What a failed or unstored stream has lost so far. The caller holds queueLock.
uint32_t FramesLost(const Session& session) {
  const FrameLedger& ledger = session.ledger;
  const uint32_t unstored = NotStored(session);
  if (!StreamFailed(session)) return unstored;
  const uint32_t produced = FramesProduced(session);
  const uint32_t missing = ledger.accepted > produced ? ledger.accepted - produced : 0;
  return missing > unstored ? missing : unstored;
}

// The cause, as the line that names it says it. An end that did not come is
// named before a failure: the graph reported none when the bound ran out, so
// one reported since is the stop's doing.
void FormatCause(const Session& session, char* text, size_t size) {
  const FrameLedger& ledger = session.ledger;
  if (ledger.unfinished) {
    std::snprintf(text, size, stream_text::kCauseUnfinishedFormat, static_cast<int>(kEndOfStreamBoundMs));
  } else if (GraphReported(session).failure != S_OK) {
    std::snprintf(text, size, stream_text::kCauseFailedFormat, static_cast<int>(GraphReported(session).failure));
  } else if (ledger.stalled) {
    std::snprintf(text, size, stream_text::kCauseStalledFormat, static_cast<int>(kSlotWaitBoundMs));
  } else if (FaultedSinceBase(session) > ledger.reportedFaulted) {
    std::snprintf(text, size, "%s", stream_text::kCauseCallbackFault);
  } else {
    std::snprintf(text, size, "%s", stream_text::kCauseUnstored);
  }
}

}  // namespace

void StartCountingFrames(Session& session) {
  const EncoderSession& s = session.record;
  CriticalSectionLock lock(&session.record.queueLock);
  FrameLedger& ledger = session.ledger;
  ledger = FrameLedger{};
  ledger.counting = true;
  ledger.pushedBase = s.frames.pushedTotal();
  ledger.unstoredBase = s.frames.unstoredTotal();
  ledger.faultedBase = session.faultedSamples.load(std::memory_order_relaxed);
}

void StopCountingFrames(Session& session) { session.ledger.counting = false; }

void CountAcceptedFrame(Session& session) {
  if (session.ledger.counting) ++session.ledger.accepted;
}

void MarkStreamStalled(Session& session) { session.ledger.stalled = true; }

bool StreamStalled(const Session& session) { return session.ledger.stalled; }

void MarkStreamUnfinished(Session& session) { session.ledger.unfinished = true; }

void CountFaultedSample(std::atomic<uint32_t>& faultedSamples) {
  faultedSamples.fetch_add(1, std::memory_order_relaxed);
}

bool StreamFailed(const Session& session) {
  return GraphReported(session).failure != S_OK || session.ledger.stalled || session.ledger.unfinished;
}

bool AnswerLostFrames(Session& session) {
  FrameLedger& ledger = session.ledger;
  if (!ledger.counting) return false;
  // A stream that goes well costs no lock: only a failure or a frame not
  // stored can have lost anything.
  if (!StreamFailed(session) && NotStored(session) <= ledger.reportedLost) {
    return false;
  }
  uint32_t lost = 0;
  {
    CriticalSectionLock lock(&session.record.queueLock);
    lost = FramesLost(session);
  }
  if (lost <= ledger.reportedLost) return false;
  char cause[120];
  FormatCause(session, cause, sizeof cause);
  LogLine(kLogError, stream_text::kFramesLostFormat, static_cast<int>(lost - ledger.reportedLost), cause);
  ledger.reportedLost = lost;
  ledger.reportedFaulted = FaultedSinceBase(session);
  return true;
}

void LogFailedStream(const Session& session) {
  char cause[120];
  FormatCause(session, cause, sizeof cause);
  LogLine(kLogError, stream_text::kCauseFormat, cause);
}
