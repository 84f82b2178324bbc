/*
 * Builds one whole log line in the caller's buffer: the stamp and level, then as much text as
 * fits, then CRLF. The result is counted, not NUL-terminated, and a length of 0 means no line.
 */
#include "log_line_format.h"

#include <cstdio>
#include <cstring>

const char* LogLevelName(int32_t level) {
  switch (level) {
    case 0:
      return "VERBOSE";
    case 1:
      return "DEBUG";
    case 2:
      return "ERROR";
    default:
      return "LEVEL?";
  }
}

size_t FormatLogLine(char* out, size_t capacity, const LogStamp& s, int32_t level, const char* text,
                     int32_t textLimit) {
  int head =
      std::snprintf(out, capacity, "%04d-%02d-%02d %02d:%02d:%02d.%03d pid 0x%04x tid 0x%04x %-7s ", s.year, s.month,
                    s.day, s.hour, s.minute, s.second, s.millisecond, s.processId, s.threadId, LogLevelName(level));
  // snprintf answers the length it wanted, so this also catches a cut head. The 2 is the room kept
  // for CRLF: with 4096 bytes and a 60-byte head, 4034 remain for text.
  if (head < 0 || static_cast<size_t>(head) + 2 >= capacity) return 0;
  size_t length = static_cast<size_t>(head);
  size_t limit = textLimit > 0 && text != nullptr ? static_cast<size_t>(textLimit) : 0;
  const void* nul = limit ? std::memchr(text, '\0', limit) : nullptr;
  size_t textLength = nul ? static_cast<const char*>(nul) - text : limit;
  size_t room = capacity - length - 2;
  if (textLength > room) textLength = room;
  std::memcpy(out + length, text, textLength);
  length += textLength;
  out[length++] = '\r';
  out[length++] = '\n';
  return length;
}
