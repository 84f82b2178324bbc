// Clocks for the benchmarks: the performance counter for wall time, the
// thread's own kernel and user time for CPU time.
#pragma once

#include <windows.h>

#include <cstdint>

inline int64_t CounterNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline double TicksToMs(int64_t ticks) {
  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

class Stopwatch {
 public:
  Stopwatch() : start_(CounterNow()) {}
  double Ms() const { return MsAt(CounterNow()); }
  double MsAt(int64_t ticks) const { return TicksToMs(ticks - start_); }

 private:
  int64_t start_;
};

// The calling thread's CPU time (kernel and user) in ms.
inline double ThreadCpuMs() {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
  auto hundredNs = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  return static_cast<double>(hundredNs(kernel) + hundredNs(user)) / 10000.0;
}
