#include <cwchar>

#include "channel/frame_channel.h"

bool FormatChannelName(wchar_t (&name)[kSessionNameLength], const wchar_t* format, uint32_t processId) {
  // Room for any int beside the longest suffix; the result is measured, then copied.
  wchar_t text[64];
  int length = std::swprintf(text, sizeof text / sizeof text[0], format, static_cast<int>(processId));
  if (length < 0 || length >= kSessionNameLength) return false;
  std::wmemcpy(name, text, static_cast<size_t>(length) + 1);
  return true;
}
