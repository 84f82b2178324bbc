// The threads a benchmark's frames go through, found by where they started:
// the push source's streaming thread (in Framewell.dll) and, for the 64-bit
// bridge, the helper's own threads (in norvbridge32.exe), in whichever
// process holds the graph; with their processor time (GetThreadTimes, whose
// ticks under Wine are 10 ms: sum it over long runs).
#pragma once

#include <windows.h>

#include <cstdint>

// The process that holds the graph: this one, or the bridge's helper that
// this process started; 0 when there is none.
DWORD GraphProcessId();

struct GraphThreadTimes {
  double streamingMs = -1;  // the push source's streaming thread
  double helperMs = -1;     // the bridge's helper threads together; -1 in-process
};

// The processor time so far of the threads of process that started in
// Framewell.dll and in norvbridge32.exe.
GraphThreadTimes ReadGraphThreadTimes(DWORD process);
