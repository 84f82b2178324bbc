// Pellmark.dll's cost per Log call on the calling thread: lines below ERROR
// (copied into the batch) and ERROR lines (written before Log returns, under
// the file's cross-process append lock), alone and while another process
// appends ERROR lines to the same file without pause. Each row is timed in
// kRounds rounds; the best is shown, the median in brackets.
// pellmark_bench [neighbour LOGFILE EVENT] (the second form is the other process).
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_clock.h"
#include "common/win_handles.h"
#include "pellmark.h"
#include "modules/pellmark/pellmark_flush.h"

namespace {

constexpr char kLogFile[] = "pellmark_bench.log";
constexpr int kRounds = 5;
constexpr char kText[] = "Got encoded data, the length is: 123456 payload-payload-payload";

struct Row {
  const char* name;
  int32_t level;
  int lines;
  bool beside;
};

constexpr Row kRows[] = {
    {"DEBUG, alone", kLogDebug, 200000, false},
    {"ERROR, alone", kLogError, 20000, false},
    {"DEBUG, beside a process appending", kLogDebug, 200000, true},
    {"ERROR, beside a process appending", kLogError, 20000, true},
};

// The other process: ERROR lines until the event is set.
int Neighbour(const char* logFile, const char* eventName) {
  UniqueHandle stop(OpenEventA(SYNCHRONIZE, FALSE, eventName));
  if (!stop) return 3;
  SetLogfile(logFile);
  SetLogLevel(kLogDebug);
  while (WaitForSingleObject(stop.get(), 0) == WAIT_TIMEOUT) {
    for (int n = 0; n < 50; ++n) Log(kLogError, "neighbour", 9);
  }
  return 0;
}

// Starts this program as the neighbour; it runs until stop is set.
UniqueHandle StartNeighbour(const std::string& eventName) {
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string line = std::string("\"") + self + "\" neighbour " + kLogFile + " " + eventName;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return UniqueHandle();
  }
  CloseHandle(process.hThread);
  return UniqueHandle(process.hProcess);
}

// Microseconds per Log call, one round.
double TimeRound(const Row& row) {
  FlushLog();
  Stopwatch watch;
  for (int n = 0; n < row.lines; ++n) Log(row.level, kText, sizeof kText - 1);
  const double ms = watch.Ms();
  FlushLog();
  return ms * 1000.0 / row.lines;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "neighbour") == 0) return Neighbour(argv[2], argv[3]);
  DeleteFileA(kLogFile);
  SetLogfile(kLogFile);
  SetLogLevel(kLogDebug);
  const std::string eventName = "pellmark_bench_stop_" + std::to_string(GetCurrentProcessId());
  UniqueHandle stop(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  std::printf("Pellmark.dll, Log on the calling thread (%d rounds, best (median)):\n", kRounds);
  std::printf("%-36s %16s\n", "row", "us per line");
  for (const Row& row : kRows) {
    UniqueHandle neighbour;
    if (row.beside) {
      ResetEvent(stop.get());
      neighbour = StartNeighbour(eventName);
      if (!neighbour) {
        std::printf("%-36s %16s\n", row.name, "no neighbour");
        continue;
      }
      Sleep(300);  // until it appends
    }
    std::vector<double> rounds;
    for (int round = 0; round < kRounds; ++round) rounds.push_back(TimeRound(row));
    if (neighbour) {
      SetEvent(stop.get());
      WaitForSingleObject(neighbour.get(), 30000);
    }
    std::sort(rounds.begin(), rounds.end());
    std::printf("%-36s %7.2f (%6.2f)\n", row.name, rounds.front(), rounds[kRounds / 2]);
  }
  DeleteFileA(kLogFile);
  return 0;
}
