#include <cwchar>

#include "channel/frame_channel.h"

namespace {

int LastErrorCode() {
  DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

}  // namespace

int CreateChannelEvents() {
  EncoderSession& s = encoderSession;
  wchar_t readyName[kSessionNameLength] = {};
  wchar_t freeName[kSessionNameLength] = {};
  if (!FormatChannelName(readyName, kReadyEventNameFormat, s.processId) ||
      !FormatChannelName(freeName, kFreeEventNameFormat, s.processId)) {
    return ERROR_BUFFER_OVERFLOW;
  }
  std::wmemcpy(s.readyEventName, readyName, kSessionNameLength);
  std::wmemcpy(s.freeEventName, freeName, kSessionNameLength);

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE readyHandle = CreateEventW(&inheritable, TRUE, FALSE, s.readyEventName);
  if (readyHandle == nullptr) return LastErrorCode();
  s.readyEvent = readyHandle;

  HANDLE freeHandle = CreateEventW(&inheritable, TRUE, TRUE, s.freeEventName);
  if (freeHandle == nullptr) return LastErrorCode();
  s.freeEvent = freeHandle;
  return 0;
}
