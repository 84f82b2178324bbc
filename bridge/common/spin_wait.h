// Watches a condition for a few microseconds before a side of the bridge
// sleeps on its event.
#pragma once

#include <windows.h>

#include <cstdint>

template <typename Done>
bool SpinUntil(Done done, uint32_t microseconds) {
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  const LONGLONG ticks = frequency.QuadPart * microseconds / 1000000;
  for (;;) {
    if (done()) return true;
    QueryPerformanceCounter(&now);
    if (now.QuadPart - start.QuadPart >= ticks) return false;
    YieldProcessor();
  }
}
