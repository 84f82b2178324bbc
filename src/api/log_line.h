// Small helpers that log fixed texts and formatted lines the way the library does.
#pragma once

#include <cstdarg>
#include <cstdint>

// A literal text with its length without the terminating NUL.
template <int N>
inline void LogText(int32_t level, const char (&text)[N]);

// printf-style into a local buffer, logged with the text's length.
void LogFormat(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// printf-style into a 200-byte buffer, logged with the length 200.
void LogFormat200(int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

#include "pellmark.h"
#include "stream/session_log.h"

template <int N>
inline void LogText(int32_t level, const char (&text)[N]) {
  LogLine(level, text, N - 1);
}
