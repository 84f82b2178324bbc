/*
 * Parses the module's log into level and text, and empties it between uses. Lines may still sit in
 * the module's memory, so reading and truncating flush first, while the AsWritten path and the
 * polling built on it see only what has reached the file.
 */
#include "tests/support/log_file.h"

#include <windows.h>

#include <fstream>
#include <sstream>

void FlushLogModule() {
  HMODULE pellmark = GetModuleHandleW(L"Pellmark.dll");
  if (pellmark == nullptr) return;
  auto flush = reinterpret_cast<void (*)()>(reinterpret_cast<void*>(GetProcAddress(pellmark, "FlushLog")));
  if (flush != nullptr) flush();
}

std::vector<LogEntry> ReadLogFile(const std::string& path) {
  FlushLogModule();
  return ReadLogFileAsWritten(path);
}

std::vector<LogEntry> ReadLogFileAsWritten(const std::string& path) {
  std::vector<LogEntry> entries;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode keeps the carriage return, which would break exact text comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // date time pid <id> tid <id> LEVEL(padded to 7) text
    std::istringstream fields(line);
    std::string date, time, pid, pidValue, tid, tidValue, level;
    fields >> date >> time >> pid >> pidValue >> tid >> tidValue >> level;
    size_t levelAt = line.find(level, date.size() + time.size());
    // The level column is 7 wide plus a space: a level at column 40 puts the text at 48. A blank
    // line still yields an entry, with both fields empty.
    size_t textAt = levelAt + 8;
    entries.push_back(LogEntry{level, textAt <= line.size() ? line.substr(textAt) : std::string()});
  }
  return entries;
}

std::vector<LogEntry> AwaitLogLines(const std::string& path, size_t count) {
  const ULONGLONG start = GetTickCount64();
  std::vector<LogEntry> log = ReadLogFileAsWritten(path);
  while (log.size() < count && GetTickCount64() - start < 10000) {
    Sleep(5);
    log = ReadLogFileAsWritten(path);
  }
  return log;
}

void TruncateLogFile(const std::string& path) {
  // Flushed before emptying, or held lines would land in the emptied file later.
  FlushLogModule();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
}

int CountLogLines(const std::vector<LogEntry>& log, const std::string& level, const std::string& text) {
  int count = 0;
  for (const LogEntry& e : log) count += (e.level == level && e.text == text) ? 1 : 0;
  return count;
}
