// The one way the library logs a line: the level and a typed text (and a
// format's arguments); the text's type says which length goes with it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pellmark.h"
#include "stream/log_text.h"
#include "stream/session_log.h"

// printf-style into a 256-byte buffer, logged with the text's length.
void LogFormattedLine(int32_t level, const char* format, ...);
// printf-style into a zeroed 200-byte buffer, logged with the length 200.
void LogFormatted200Line(int32_t level, const char* format, ...);

template <size_t N>
void LogLine(int32_t level, const FixedText<N>& text) {
  LogLineOfLength(level, text.text, static_cast<int32_t>(N - 1));
}

template <size_t N>
void LogLine(int32_t level, const NulCountedText<N>& text) {
  LogLineOfLength(level, text.text, static_cast<int32_t>(N));
}

template <size_t N>
void LogLine(int32_t level, const Fixed200Text<N>& text) {
  LogFormatted200Line(level, "%s", text.text);
}

template <typename... Declared, typename... Given>
void LogLine(int32_t level, const FormatText<Declared...>& text, Given... args) {
  static_assert(log_text::SameArguments(log_text::List<Declared...>{}, log_text::List<Given...>{}),
                "the arguments are not the ones the format text declares");
  LogFormattedLine(level, text.format, args...);
}

template <typename... Declared, typename... Given>
void LogLine(int32_t level, const Format200Text<Declared...>& text, Given... args) {
  static_assert(log_text::SameArguments(log_text::List<Declared...>{}, log_text::List<Given...>{}),
                "the arguments are not the ones the format text declares");
  LogFormatted200Line(level, text.format, args...);
}
