// A process that logs and then ends in one of the ways the logging module must
// survive, or that holds a log file's append lock. pellmark_child LOGFILE MODE ARG [TAG]:
//   exit    a second thread logs without pause while the main thread logs
//           ARG numbered DEBUG lines "main N" and returns from main;
//   crash   ARG DEBUG lines "main N", the ERROR line "last words", then an
//           access violation, after which the process dies at once (as a crash
//           does, without any module's detach code; and without Wine's debugger);
//   tagged  ARG lines "TAG N", every 50th an ERROR line (written at once, the
//           others in batches), then returns from main;
//   hold    takes LOGFILE's append lock, as the logging module names it, sets
//           the event named ARG and holds the lock until the event ARG_stop
//           is set, then lets it go and returns;
//   flicker the same, but lets the lock go for 1 ms every 1.9 s and takes it
//           again, as a writer that keeps it nearly all the time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pellmark.h"
#include "modules/pellmark/append_lock_name.h"

namespace {

void LogNumbered(int32_t level, const char* prefix, int n) {
  char text[64];
  int length = std::snprintf(text, sizeof text, "%s %d", prefix, n);
  Log(level, text, length);
}

LONG WINAPI DieAtOnce(EXCEPTION_POINTERS*) {
  TerminateProcess(GetCurrentProcess(), 9);
  return EXCEPTION_CONTINUE_SEARCH;
}

DWORD WINAPI LogForEver(void*) {
  for (int n = 0;; ++n) LogNumbered(kLogDebug, "other", n);
}

// How long a flickering holder keeps the lock, and lets it go, each time.
constexpr DWORD kFlickerHoldMs = 1900;
constexpr DWORD kFlickerGapMs = 1;

int HoldTheAppendLock(const char* logFile, const char* eventName, bool flicker) {
  HANDLE file = CreateFileA(logFile, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  wchar_t lockName[kAppendLockNameLength];
  AppendLockNameFor(file, logFile, lockName);
  HANDLE lock = CreateMutexW(nullptr, FALSE, lockName);
  HANDLE held = OpenEventA(EVENT_MODIFY_STATE, FALSE, eventName);
  HANDLE stop = OpenEventA(SYNCHRONIZE, FALSE, (std::string(eventName) + "_stop").c_str());
  if (file == INVALID_HANDLE_VALUE || lock == nullptr || held == nullptr || stop == nullptr) return 3;
  if (WaitForSingleObject(lock, INFINITE) != WAIT_OBJECT_0) return 3;
  SetEvent(held);
  while (WaitForSingleObject(stop, flicker ? kFlickerHoldMs : INFINITE) == WAIT_TIMEOUT) {
    ReleaseMutex(lock);
    Sleep(kFlickerGapMs);
    if (WaitForSingleObject(lock, INFINITE) != WAIT_OBJECT_0) return 3;
  }
  ReleaseMutex(lock);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return 2;
  const char* mode = argv[2];
  if (std::strcmp(mode, "hold") == 0) return HoldTheAppendLock(argv[1], argv[3], false);
  if (std::strcmp(mode, "flicker") == 0) return HoldTheAppendLock(argv[1], argv[3], true);
  const int lines = std::atoi(argv[3]);
  SetLogfile(argv[1]);
  SetLogLevel(kLogDebug);
  if (std::strcmp(mode, "exit") == 0) {
    HANDLE other = CreateThread(nullptr, 0, LogForEver, nullptr, 0, nullptr);
    if (other == nullptr) return 3;
    CloseHandle(other);
    for (int n = 0; n < lines; ++n) LogNumbered(kLogDebug, "main", n);
    return 0;
  }
  if (std::strcmp(mode, "crash") == 0) {
    for (int n = 0; n < lines; ++n) LogNumbered(kLogDebug, "main", n);
    Log(kLogError, "last words", 10);
    SetUnhandledExceptionFilter(DieAtOnce);
    *static_cast<volatile int*>(nullptr) = 1;
  }
  if (std::strcmp(mode, "tagged") == 0 && argc == 5) {
    for (int n = 0; n < lines; ++n) LogNumbered(n % 50 == 49 ? kLogError : kLogDebug, argv[4], n);
    return 0;
  }
  return 2;
}
