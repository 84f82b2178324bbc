// The layout of one log line:
//   2026-12-22 18:40:01.123 pid 0x0020 tid 0x0024 ERROR message\r\n
// Local time with milliseconds, then process and thread ids, then the level.
#pragma once

#include <cstddef>
#include <cstdint>

struct LogStamp {
  int year, month, day, hour, minute, second, millisecond;
  uint32_t processId, threadId;
};

// Writes the line into out (capacity bytes) and answers its length. The text
// is taken up to its first NUL and never past textLimit bytes; a text too long
// for out is cut, and the line still ends with CRLF.
size_t FormatLogLine(char* out, size_t capacity, const LogStamp& stamp, int32_t level, const char* text,
                     int32_t textLimit);

const char* LogLevelName(int32_t level);
