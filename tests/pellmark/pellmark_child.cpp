// A process that logs and then ends in one of the ways the logging module must
// survive. pellmark_child LOGFILE MODE LINES:
//   exit   a second thread logs without pause while the main thread logs
//          LINES numbered DEBUG lines "main N" and returns from main;
//   crash  LINES DEBUG lines "main N", the ERROR line "last words", then an
//          access violation, after which the process dies at once (as a crash
//          does, without any module's detach code; and without Wine's debugger).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "companions/pellmark.h"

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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int lines = std::atoi(argv[3]);
  SetLogfile(argv[1]);
  SetLogLevel(kLogDebug);
  if (std::strcmp(argv[2], "exit") == 0) {
    HANDLE other = CreateThread(nullptr, 0, LogForEver, nullptr, 0, nullptr);
    if (other == nullptr) return 3;
    CloseHandle(other);
    for (int n = 0; n < lines; ++n) LogNumbered(kLogDebug, "main", n);
    return 0;
  }
  if (std::strcmp(argv[2], "crash") == 0) {
    for (int n = 0; n < lines; ++n) LogNumbered(kLogDebug, "main", n);
    Log(kLogError, "last words", 10);
    SetUnhandledExceptionFilter(DieAtOnce);
    *static_cast<volatile int*>(nullptr) = 1;
  }
  return 2;
}
