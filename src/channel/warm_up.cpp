#include "channel/warm_up.h"

#include <windows.h>

#include <cstring>

#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/operations.h"
#include "api/session_record.h"
#include "channel/channel_log_texts.h"
#include "common/win_handles.h"
#include "stream/allocation.h"
#include "stream/stream_reset.h"

namespace {

constexpr int kAllocationAttempts = 4;
constexpr DWORD kPauseAfterStopMs = 20;

struct ScratchBuffer {
  uint8_t* bytes = nullptr;
  uint32_t size = 0;
  ~ScratchBuffer() { FreeBytes(bytes); }
};

// frameSize, then halves of it; zeroed, so no frame carries stale heap bytes.
bool AllocatePrimingFrame(ScratchBuffer& scratch) {
  uint32_t size = static_cast<uint32_t>(encoderSession.frameSize);
  for (int attempt = 0; attempt < kAllocationAttempts; ++attempt, size /= 2) {
    scratch.bytes = static_cast<uint8_t*>(AllocateBytes(size));
    if (scratch.bytes != nullptr) {
      std::memset(scratch.bytes, 0, size);
      scratch.size = size;
      return true;
    }
    LogText(kLogError, channel_text::kWarmUpAllocationFailed);
  }
  return false;
}

bool ParameterSetsKnown() {
  CriticalSectionLock lock(&encoderSession.queueLock);
  return !encoderSession.globalSps.empty() && !encoderSession.globalPps.empty();
}

void PushPrimingFrames(const ScratchBuffer& scratch) {
  DWORD start = GetTickCount();
  for (int pass = 0; pass < kWarmUpMaxPasses; ++pass) {
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= kWarmUpMaxMilliseconds) return;
    // Only this thread writes the slot, so once it is free the pass cannot block.
    if (WaitForSingleObject(encoderSession.freeEvent, kWarmUpMaxMilliseconds - elapsed) != WAIT_OBJECT_0) return;
    NORVEncode(nullptr, nullptr, scratch.bytes, scratch.size);
    if (ParameterSetsKnown()) return;
  }
}

}  // namespace

void WarmUpParameterSets() {
  {
    ScratchBuffer scratch;
    if (AllocatePrimingFrame(scratch)) PushPrimingFrames(scratch);
  }
  if (graphHandles.mediaControl != nullptr) graphHandles.mediaControl->Stop();

  // The priming frames are not the host's: drop what they left in the queue,
  // in the splitter and in the slot, keeping the parameter sets.
  {
    CriticalSectionLock lock(&encoderSession.queueLock);
    RestartStreamKeepingParameterSets(encoderSession);
  }
  ResetEvent(encoderSession.readyEvent);
  SetEvent(encoderSession.freeEvent);

  graphRunning = 0;
  Sleep(kPauseAfterStopMs);
}
