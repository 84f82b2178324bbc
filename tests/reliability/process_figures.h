// What a process holds at one moment: kernel handles, private bytes and
// threads. Soak and fault tests compare a first and a last reading.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ostream>

#include "tests/support/process_threads.h"

struct ProcessFigures {
  int handles = -1;
  int64_t privateBytes = -1;
  int threads = -1;
  int64_t heapBytes = -1;
};

// GetProcessHandleCount answers 0 under Wine, and reading the system handle
// table (NtQuerySystemInformation) crashes Wine's server when a process starts
// or ends meanwhile: the handles are counted by probing this process's own
// handle values.
int CountProcessHandles();
// The same count for another process, opened with PROCESS_DUP_HANDLE: the
// values that duplicate into this one.
int CountProcessHandles(HANDLE process);
int64_t PrivateBytes();
// Bytes in the busy blocks of every heap of the process: what is allocated
// and not freed, whatever the heaps keep committed around it.
int64_t HeapBytesInUse();
ProcessFigures ReadProcessFigures();

// Reads the figures once the process has settled: the threads of a closed
// graph or a finished worker end shortly after, so the reading waits (up to
// waitMs) for the thread count to come down to the baseline's.
ProcessFigures SettledProcessFigures(const ProcessFigures& baseline, int waitMs = 2000);

// Handles that the platform keeps for every filter graph made and released
// (Wine's graph keeps an event), measured on bare graphs in this process.
// Initialises COM for the measurement and uninitialises it again.
int PlatformHandlesPerGraph();

std::ostream& operator<<(std::ostream& out, const ProcessFigures& f);
