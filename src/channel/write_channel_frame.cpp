#include "api/log_line.h"
#include "api/session_state.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "common/streaming_copy.h"
#include "common/win_handles.h"

namespace {

bool MappedFor(HANDLE section) { return sessionState.writerView.view && sessionState.writerView.section == section; }

bool MapFor(HANDLE section) {
  sessionState.writerView.view.Reset();
  sessionState.writerView.section = nullptr;
  MappedView view(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return false;
  sessionState.writerView.view = std::move(view);
  sessionState.writerView.section = section;
  return true;
}

// A view of the session's section; null after logging why it cannot be mapped.
void* ViewOfSection(HANDLE section) {
  if (!MappedFor(section) && !MapFor(section)) {
    LogFormat200(kLogError, channel_text::kMapFailedFormat, static_cast<int>(GetLastError()));
    return nullptr;
  }
  return sessionState.writerView.view.get();
}

}  // namespace

int WriteChannelFrame(const uint8_t* buffer, uint32_t bufferLength) {
  EncoderSession& s = encoderSession;
  void* view = ViewOfSection(s.frameMapping);
  if (view == nullptr) return 1;
  uint8_t* slot = static_cast<uint8_t*>(view) + NextFrameOffset();
  if (!FrameInItsSlot(buffer, slot)) CopyToShared(slot, buffer, bufferLength);
  s.pendingLength = bufferLength;
  return 0;
}

void MapChannelView() {
  if (!MappedFor(encoderSession.frameMapping)) MapFor(encoderSession.frameMapping);
}

bool ChannelViewMapped() { return MappedFor(encoderSession.frameMapping); }

void* ChannelView() { return ChannelViewMapped() ? sessionState.writerView.view.get() : nullptr; }

void ReleaseChannelView() {
  sessionState.writerView.section = nullptr;
  if (DWORD error = sessionState.writerView.view.Close()) {
    LogFormat200(kLogError, channel_text::kUnmapFailedFormat, static_cast<int>(error));
  }
}
