#include <cwchar>

#include "stream/log_line.h"
#include "api/session.h"
#include "channel/channel_log_texts.h"
#include "channel/frame_channel.h"
#include "common/win_handles.h"

namespace {

int LastErrorCode() {
  DWORD error = GetLastError();
  return error != 0 ? static_cast<int>(error) : ERROR_GEN_FAILURE;
}

// A new event, or null with *error set. An event of that name that exists
// already is someone else's, in a state of its own (a free event found not
// signalled would hold the first frame for ever): it is refused.
UniqueHandle CreateChannelEvent(SECURITY_ATTRIBUTES* security, BOOL signalled, const wchar_t* name, int* error) {
  UniqueHandle event(CreateEventW(security, TRUE, signalled, name));
  if (!event) {
    *error = LastErrorCode();
    return {};
  }
  if (name != nullptr && GetLastError() == ERROR_ALREADY_EXISTS) {
    *error = ERROR_ALREADY_EXISTS;
    return {};
  }
  return event;
}

bool FailEvents(int error) {
  if (error == ERROR_ALREADY_EXISTS) {
    LogLine(kLogError, channel_text::kEventTaken);
  } else {
    LogLine(kLogError, channel_text::kEventsNotCreatedFormat, error);
  }
  return false;
}

}  // namespace

bool CreateChannelEvents(Session& session) {
  EncoderSession& s = session.record;
  if (session.namedChannel) {
    wchar_t readyName[kSessionNameLength] = {};
    wchar_t freeName[kSessionNameLength] = {};
    if (!FormatChannelName(readyName, kReadyEventNameFormat, s.processId) ||
        !FormatChannelName(freeName, kFreeEventNameFormat, s.processId)) {
      return FailEvents(ERROR_BUFFER_OVERFLOW);
    }
    std::wmemcpy(s.readyEventName, readyName, kSessionNameLength);
    std::wmemcpy(s.freeEventName, freeName, kSessionNameLength);
  }
  const wchar_t* readyName = session.namedChannel ? s.readyEventName : nullptr;
  const wchar_t* freeName = session.namedChannel ? s.freeEventName : nullptr;

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  int error = 0;
  UniqueHandle readyHandle = CreateChannelEvent(&inheritable, FALSE, readyName, &error);
  if (!readyHandle) return FailEvents(error);
  session.readyEvent.Reset(readyHandle.Release());

  UniqueHandle freeHandle = CreateChannelEvent(&inheritable, TRUE, freeName, &error);
  if (!freeHandle) return FailEvents(error);
  session.freeEvent.Reset(freeHandle.Release());
  return true;
}
