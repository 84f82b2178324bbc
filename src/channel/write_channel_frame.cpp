#include <cstring>

#include "api/log_line.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "common/win_handles.h"

namespace {

// The writer's view, mapped when the session opens (or at its first write)
// and kept until the session closes: a fresh view per frame would pay its
// page faults on every copy. It belongs to the section handle it was made from.
struct WriterView {
  HANDLE section = nullptr;
  MappedView view;
};
WriterView writerView;

bool MappedFor(HANDLE section) { return writerView.view && writerView.section == section; }

bool MapFor(HANDLE section) {
  writerView.view.Reset();
  writerView.section = nullptr;
  MappedView view(MapViewOfFile(section, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return false;
  writerView.view = std::move(view);
  writerView.section = section;
  return true;
}

// A view of the session's section; null after logging why it cannot be mapped.
void* ViewOfSection(HANDLE section) {
  if (!MappedFor(section) && !MapFor(section)) {
    LogFormat200(kLogError, channel_text::kMapFailedFormat, static_cast<int>(GetLastError()));
    return nullptr;
  }
  return writerView.view.get();
}

}  // namespace

int WriteChannelFrame(const uint8_t* buffer, uint32_t bufferLength) {
  EncoderSession& s = encoderSession;
  void* view = ViewOfSection(s.frameMapping);
  if (view == nullptr) return 1;
  std::memcpy(view, buffer, bufferLength);
  s.pendingLength = bufferLength;
  return 0;
}

void MapChannelView() {
  if (!MappedFor(encoderSession.frameMapping)) MapFor(encoderSession.frameMapping);
}

bool ChannelViewMapped() { return MappedFor(encoderSession.frameMapping); }

void ReleaseChannelView() {
  writerView.section = nullptr;
  if (DWORD error = writerView.view.Close()) {
    LogFormat200(kLogError, channel_text::kUnmapFailedFormat, static_cast<int>(error));
  }
}
