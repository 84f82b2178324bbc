#include "stream/loss_report.h"

#include <windows.h>

#include <atomic>
#include <cstdio>

#include "api/log_line.h"
#include "api/session_record.h"
#include "api/session_state.h"
#include "channel/frame_channel.h"
#include "common/win_handles.h"
#include "graph/graph_events.h"
#include "stream/stream_end.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_splitter.h"

namespace {

FrameLedger& Ledger() { return sessionState.ledger; }

// Only grows, as the queue's counts do: the ledger notes it when counting
// begins.
std::atomic<uint32_t> faultedSamples{0};

uint32_t FaultedSinceBase() { return faultedSamples.load(std::memory_order_relaxed) - Ledger().faultedBase; }

// Pictures that never reached the queue, whatever the stream did.
uint32_t NotStored() { return encoderSession.frames.unstoredTotal() - Ledger().unstoredBase + FaultedSinceBase(); }

// Frames out of the stream since counting began; the picture the splitter
// still holds comes out at the end of the stream. The caller holds queueLock.
uint32_t FramesProduced() {
  const EncoderSession& s = encoderSession;
  return s.frames.pushedTotal() - Ledger().pushedBase + (PendingFrameHoldsPicture(s) ? 1u : 0u);
}

// What a failed or unstored stream has lost so far. The caller holds queueLock.
uint32_t FramesLost() {
  const FrameLedger& ledger = Ledger();
  const uint32_t unstored = NotStored();
  if (!StreamFailed()) return unstored;
  const uint32_t produced = FramesProduced();
  const uint32_t missing = ledger.accepted > produced ? ledger.accepted - produced : 0;
  return missing > unstored ? missing : unstored;
}

// The cause, as the line that names it says it. An end that did not come is
// named before a failure: the graph reported none when the bound ran out, so
// one reported since is the stop's doing.
void FormatCause(char* text, size_t size) {
  if (Ledger().unfinished) {
    std::snprintf(text, size, stream_text::kCauseUnfinishedFormat, static_cast<int>(kEndOfStreamBoundMs));
  } else if (GraphReported().failure != S_OK) {
    std::snprintf(text, size, stream_text::kCauseFailedFormat, static_cast<int>(GraphReported().failure));
  } else if (Ledger().stalled) {
    std::snprintf(text, size, stream_text::kCauseStalledFormat, static_cast<int>(kSlotWaitBoundMs));
  } else if (FaultedSinceBase() > Ledger().reportedFaulted) {
    std::snprintf(text, size, "%s", stream_text::kCauseCallbackFault);
  } else {
    std::snprintf(text, size, "%s", stream_text::kCauseUnstored);
  }
}

}  // namespace

void StartCountingFrames() {
  CriticalSectionLock lock(&encoderSession.queueLock);
  FrameLedger& ledger = Ledger();
  ledger = FrameLedger{};
  ledger.pushedBase = encoderSession.frames.pushedTotal();
  ledger.unstoredBase = encoderSession.frames.unstoredTotal();
  ledger.faultedBase = faultedSamples.load(std::memory_order_relaxed);
}

void StopCountingFrames() { Ledger().counting = false; }

void CountAcceptedFrame() {
  if (Ledger().counting) ++Ledger().accepted;
}

void MarkStreamStalled() { Ledger().stalled = true; }

bool StreamStalled() { return Ledger().stalled; }

void MarkStreamUnfinished() { Ledger().unfinished = true; }

void CountFaultedSample() { faultedSamples.fetch_add(1, std::memory_order_relaxed); }

bool StreamFailed() { return GraphReported().failure != S_OK || Ledger().stalled || Ledger().unfinished; }

bool AnswerLostFrames() {
  FrameLedger& ledger = Ledger();
  if (!ledger.counting) return false;
  // A stream that goes well costs no lock: only a failure or a frame not
  // stored can have lost anything.
  if (!StreamFailed() && NotStored() <= ledger.reportedLost) {
    return false;
  }
  uint32_t lost = 0;
  {
    CriticalSectionLock lock(&encoderSession.queueLock);
    lost = FramesLost();
  }
  if (lost <= ledger.reportedLost) return false;
  char cause[120];
  FormatCause(cause, sizeof cause);
  LogFormat(kLogError, stream_text::kFramesLostFormat, static_cast<int>(lost - ledger.reportedLost), cause);
  ledger.reportedLost = lost;
  ledger.reportedFaulted = FaultedSinceBase();
  return true;
}

void LogFailedStream() {
  char cause[120];
  FormatCause(cause, sizeof cause);
  LogFormat(kLogError, "%s", cause);
}
