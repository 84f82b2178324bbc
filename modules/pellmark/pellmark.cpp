// Pellmark.dll: the project's log writer. One lock serialises every line, each
// line goes out in one append, so lines from several threads never interleave.
#include <windows.h>

#include <cstring>

#include "common/win_handles.h"
#include "companions/pellmark.h"
#include "log_line_format.h"

namespace {

// Messages logged before the first SetLogfile go to this default file.
constexpr char kDefaultLogFile[] = "norv.log";
constexpr size_t kMaxLine = 4096;

SRWLOCK logLock = SRWLOCK_INIT;
HANDLE logFile = INVALID_HANDLE_VALUE;
char logFileName[MAX_PATH] = "";
volatile LONG threshold = kLogDebug;

HANDLE OpenForAppend(const char* name) {
  return CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseLogFile() {
  if (logFile != INVALID_HANDLE_VALUE) CloseHandle(logFile);
  logFile = INVALID_HANDLE_VALUE;
}

LogStamp Now() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return LogStamp{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                  GetCurrentProcessId(), GetCurrentThreadId()};
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  // At process exit other threads are gone; at FreeLibrary close the file.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) CloseLogFile();
  return TRUE;
}

extern "C" void SetLogfile(const char* fileName) {
  ExclusiveSrwLock hold(&logLock);
  CloseLogFile();
  if (fileName == nullptr || *fileName == '\0') fileName = kDefaultLogFile;
  lstrcpynA(logFileName, fileName, sizeof logFileName);
  logFile = OpenForAppend(logFileName);
}

extern "C" void SetLogLevel(int32_t level) { InterlockedExchange(&threshold, level); }

extern "C" void Log(int32_t level, const char* message, int32_t messageLength) {
  if (level < threshold) return;
  char line[kMaxLine];
  size_t length = FormatLogLine(line, sizeof line, Now(), level, message, messageLength);
  if (length == 0) return;
  ExclusiveSrwLock hold(&logLock);
  if (logFile == INVALID_HANDLE_VALUE) {
    if (logFileName[0] == '\0') lstrcpynA(logFileName, kDefaultLogFile, sizeof logFileName);
    logFile = OpenForAppend(logFileName);
  }
  if (logFile != INVALID_HANDLE_VALUE) {
    DWORD written = 0;
    WriteFile(logFile, line, static_cast<DWORD>(length), &written, nullptr);
  }
}
