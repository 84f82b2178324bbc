#include "api/log_line.h"

#include <cstdio>
#include <cstring>

#include "api/api_log_texts.h"

void LogFormat(int32_t level, const char* format, ...) {
  char text[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  LogLine(level, text, static_cast<int32_t>(std::strlen(text)));
}

void LogFormat200(int32_t level, const char* format, ...) {
  char text[kFormattedLogBuffer];
  std::memset(text, 0, sizeof text);
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  LogLine(level, text, kFormattedLogBuffer);
}
