// Pellmark.dll: the project's log writer. Log formats its line on the
// caller's thread and hands it whole to the writer (log_writer.h), which keeps
// every thread's lines in order and never tears one.
#include <windows.h>

#include "pellmark.h"
#include "log_line_format.h"
#include "log_writer.h"
#include "pellmark_flush.h"

namespace {

constexpr size_t kMaxLine = 4096;

volatile LONG threshold = kLogDebug;

LogStamp Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LogStamp{t.wYear,
                  t.wMonth,
                  t.wDay,
                  t.wHour,
                  t.wMinute,
                  t.wSecond,
                  t.wMilliseconds,
                  GetCurrentProcessId(),
                  GetCurrentThreadId()};
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) log_writer::Start();
  // reserved is null at FreeLibrary, set at process exit.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) log_writer::StopAtUnload();
  if (reason == DLL_PROCESS_DETACH && reserved != nullptr) log_writer::WriteOutAtExit();
  return TRUE;
}

extern "C" void SetLogfile(const char* fileName) { log_writer::SwitchFile(fileName); }

extern "C" void SetLogLevel(int32_t level) { InterlockedExchange(&threshold, level); }

extern "C" void Log(int32_t level, const char* message, int32_t messageLength) {
  if (level < threshold) return;
  char line[kMaxLine];
  size_t length = FormatLogLine(line, sizeof line, Now(), level, message, messageLength);
  if (length == 0) return;
  log_writer::Add(line, length, level >= kLogError);
}

extern "C" void FlushLog() { log_writer::WriteOutNow(); }
