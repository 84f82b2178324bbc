#include <cstring>

#include "api/log_line.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "common/win_handles.h"

// A fresh view per frame: the section stays the only shared state, at the
// price of the new view's page faults on every copy.
int WriteChannelFrame(const uint8_t* buffer, uint32_t bufferLength) {
  EncoderSession& s = encoderSession;
  MappedView view(MapViewOfFile(s.frameMapping, FILE_MAP_WRITE, 0, 0, 0));
  if (!view) {
    LogFormat200(kLogError, channel_text::kMapFailedFormat, static_cast<int>(GetLastError()));
    return 1;
  }
  std::memcpy(view.get(), buffer, bufferLength);
  s.pendingLength = bufferLength;
  if (!view.Reset()) {
    LogFormat200(kLogError, channel_text::kUnmapFailedFormat, static_cast<int>(GetLastError()));
    return 1;
  }
  return 0;
}
