#include "stream/log_line.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void LogFormattedLine(int32_t level, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  LogLineOfLength(level, text, static_cast<int32_t>(std::strlen(text)));
}

void LogFormatted200Line(int32_t level, const char* format, ...) {
  char text[kFormattedLogBuffer];
  std::memset(text, 0, sizeof text);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogLineOfLength(level, text, kFormattedLogBuffer);
}
