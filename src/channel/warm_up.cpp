#include "channel/warm_up.h"

#include <windows.h>

#include <cstring>

#include "stream/log_line.h"
#include "api/operations.h"
#include "api/session.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "common/win_handles.h"
#include "graph/graph_events.h"
#include "stream/allocation.h"
#include "stream/loss_report.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"

namespace {

constexpr int kAllocationAttempts = 4;
constexpr uint8_t kPrimingSample = 0x80;
constexpr DWORD kSettleMilliseconds = 50;
constexpr DWORD kSettlePollMilliseconds = 2;

struct ScratchBuffer {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ~ScratchBuffer() { FreeBytes(bytes); }
};

// frameSize, then halves of it; mid-grey, so no frame carries stale heap
// bytes, and a flat picture that codes small and fast (no run of zero bytes
// for the coder to escape). A half that reaches 0 ends the attempts: a frame
// of length 0 would end the host's stream before it began.
bool AllocatePrimingFrame(const EncoderSession& record, ScratchBuffer& scratch) {
  uint32_t size = static_cast<uint32_t>(record.frameSize);
  for (int attempt = 0; attempt < kAllocationAttempts && size != 0; ++attempt, size /= 2) {
    scratch.bytes = static_cast<uint8_t*>(AllocateBytes(size));
    if (scratch.bytes != nullptr) {
      std::memset(scratch.bytes, kPrimingSample, size);
      scratch.size = size;
      return true;
    }
    LogLine(kLogError, channel_text::kWarmUpAllocationFailed);
  }
  return false;
}

enum class PrimingOutput { ParameterSetsKnown, NoPictureYet, PicturesWithoutThem };

PrimingOutput ReadPrimingOutput(EncoderSession& s) {
  CriticalSectionLock lock(&s.queueLock);
  if (!s.globalSps.empty() && !s.globalPps.empty()) return PrimingOutput::ParameterSetsKnown;
  // A delimiter that leads the access unit is no picture yet: the parameter
  // sets may follow it in the next sample.
  return !PendingFrameHoldsPicture(s) && s.frames.empty() ? PrimingOutput::NoPictureYet
                                                          : PrimingOutput::PicturesWithoutThem;
}

// An encoder that delays its output, or delivers it from a thread of its own,
// may send the parameter sets some time after it took the frame. Until its
// first picture has come out, a short wait for them before the next pass
// keeps an encoder with a delay of K pictures to K + 1 priming pictures. An
// encoder that answers at once, or sends pictures without them, costs no wait.
// The settle is measured on the clock, not counted in polls: a Sleep may last
// a whole timer tick (about 15 ms on Windows) instead of its 2 ms.
bool WaitForParameterSets(EncoderSession& record, DWORD start) {
  const DWORD settleStart = GetTickCount();
  for (;;) {
    PrimingOutput output = ReadPrimingOutput(record);
    if (output == PrimingOutput::ParameterSetsKnown) return true;
    const DWORD now = GetTickCount();
    if (output == PrimingOutput::PicturesWithoutThem || now - settleStart >= kSettleMilliseconds ||
        now - start >= kWarmUpMaxMilliseconds) {
      return false;
    }
    Sleep(kSettlePollMilliseconds);
  }
}

// Until the reader has taken every frame: false once the warm-up has used up
// its time, or the graph has reported a failure (a failed stream's reader
// takes no more frames, so the slot would stay taken to the end of the bound).
bool WaitForTheSlot(Session& session, DWORD start) {
  DWORD elapsed = GetTickCount() - start;
  if (elapsed >= kWarmUpMaxMilliseconds) return false;
  if (WaitUntilFramesTaken(session, kWarmUpMaxMilliseconds - elapsed) != WAIT_OBJECT_0) return false;
  return GraphReported(session).failure == S_OK;
}

void PushPrimingFrames(Session& session, const ScratchBuffer& scratch) {
  DWORD start = GetTickCount();
  for (int pass = 0; pass < kWarmUpMaxPasses; ++pass) {
    // Only this thread writes the slot, so once it is free the pass cannot block.
    if (!WaitForTheSlot(session, start)) return;
    EncodeFrame(&session, scratch.bytes, scratch.size);
    // The reader gives the slot back once it has copied the frame out, before
    // the encoder has it: an encoder that answers at once sends the parameter
    // sets a moment later, which the settle below waits for.
    const bool free = WaitForTheSlot(session, start);
    if (WaitForParameterSets(session.record, start) || !free) return;
  }
}

}  // namespace

void WarmUpParameterSets(Session& session) {
  StopCountingFrames(session);
  {
    ScratchBuffer scratch;
    if (AllocatePrimingFrame(session.record, scratch)) PushPrimingFrames(session, scratch);
  }
  if (IMediaControl* control = session.graph.mediaControl.get()) control->Stop();
  // A refusal of a priming frame belongs to the priming run: the host's run
  // starts clean, and an encoder that is really broken fails again there.
  ForgetGraphEvents(session);

  // The priming frames are not the host's: drop what they left in the queue,
  // in the splitter and in the slot, keeping the parameter sets.
  {
    CriticalSectionLock lock(&session.record.queueLock);
    RestartStreamKeepingParameterSets(session.record);
  }
  EmptyChannelOfStoppedGraph(session);
  StartCountingFrames(session);

  // No pause after it: Stop returns once every filter has stopped.
  session.graphRunning = false;
}
