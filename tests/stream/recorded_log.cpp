/*
 * Keeps one list for the whole test program, created on first use, to which Log appends and which
 * tests read and clear.
 */
#include "tests/stream/recorded_log.h"

#include <cstring>

#include "pellmark.h"

std::vector<RecordedLine>& RecordedLog() {
  static std::vector<RecordedLine> lines;
  return lines;
}

extern "C" void Log(int32_t level, const char* message, int32_t messageLength) {
  // A zero or negative length gives an empty text.
  size_t limit = messageLength > 0 ? static_cast<size_t>(messageLength) : 0;
  RecordedLog().push_back(RecordedLine{level, std::string(message, strnlen(message, limit)), messageLength});
}
