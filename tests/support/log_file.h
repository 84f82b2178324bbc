// Reads the log that Pellmark.dll writes in the test's working directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct LogEntry {
  std::string level;  // "DEBUG", "ERROR", ...
  std::string text;
};

// Lines that Pellmark.dll, when loaded in this process, still holds in memory
// go to their file now. ReadLogFile and TruncateLogFile do this first.
void FlushLogModule();
// Every line of the file, parsed; an absent file gives no lines.
std::vector<LogEntry> ReadLogFile(const std::string& path = "norv.log");
// The lines already in the file, without asking the module for the rest.
std::vector<LogEntry> ReadLogFileAsWritten(const std::string& path);
// The file's lines once it has count of them, or those it has after 10 s,
// without asking the module: what the module wrote on its own.
std::vector<LogEntry> AwaitLogLines(const std::string& path, size_t count);
// Empties the file in place (the logger keeps it open for appending).
void TruncateLogFile(const std::string& path = "norv.log");
// Lines whose text equals text exactly.
int CountLogLines(const std::vector<LogEntry>& log, const std::string& level, const std::string& text);
