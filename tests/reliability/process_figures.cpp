/*
 * Takes readings of what a process holds, so that a test can compare two of them. Handles are
 * counted by trying successive handle values, memory comes from the process counters and from
 * walking the heaps, and the thread count from a helper. One function gathers the four figures,
 * and another repeats that reading until threads that are ending have gone.
 */
#include "tests/reliability/process_figures.h"

#include <windows.h>
#include <dshow.h>
#include <psapi.h>

#include <cstdint>

#include "common/com_ptr.h"

namespace {

// Handle values are multiples of four, handed out lowest free first; past the
// last handle in use nothing follows but free values.
constexpr uintptr_t kHandleStep = 4;
constexpr int kFreeValuesPastTheLast = 2048;

}  // namespace

int CountProcessHandles() {
  int count = 0;
  int free = 0;
  for (uintptr_t value = kHandleStep; free < kFreeValuesPastTheLast; value += kHandleStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) {
      ++count;
      // A handle found restarts the count of free values, so gaps shorter than 2048 values are
      // crossed.
      free = 0;
    } else {
      ++free;
    }
  }
  return count;
}

int CountProcessHandles(HANDLE process) {
  int count = 0;
  int free = 0;
  for (uintptr_t value = kHandleStep; free < kFreeValuesPastTheLast; value += kHandleStep) {
    HANDLE copy = nullptr;
    if (DuplicateHandle(process, reinterpret_cast<HANDLE>(value), GetCurrentProcess(), &copy, 0, FALSE,
                        DUPLICATE_SAME_ACCESS)) {
      // The copy lives in this process and is closed at once, or the probing itself would add
      // handles here.
      CloseHandle(copy);
      ++count;
      free = 0;
    } else {
      ++free;
    }
  }
  return count;
}

int64_t PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                            sizeof counters)) {
    return -1;
  }
  // Wine leaves PrivateUsage at 0; PagefileUsage is the same commit charge.
  return static_cast<int64_t>(counters.PrivateUsage != 0 ? counters.PrivateUsage : counters.PagefileUsage);
}

int64_t HeapBytesInUse() {
  HANDLE heaps[256];
  const DWORD count = GetProcessHeaps(256, heaps);
  // A result above 256 is the number of heaps there are, with the array not filled to match, so no
  // sum is attempted.
  if (count == 0 || count > 256) return -1;
  int64_t busy = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (!HeapLock(heaps[i])) continue;
    // A zeroed entry makes HeapWalk start at the heap's first block.
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heaps[i], &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) busy += entry.cbData;
    }
    HeapUnlock(heaps[i]);
  }
  return busy;
}

ProcessFigures ReadProcessFigures() {
  return ProcessFigures{CountProcessHandles(), PrivateBytes(), CountProcessThreads(), HeapBytesInUse()};
}

ProcessFigures SettledProcessFigures(const ProcessFigures& baseline, int waitMs) {
  ProcessFigures now = ReadProcessFigures();
  for (int waited = 0; waited < waitMs && now.threads > baseline.threads; waited += 20) {
    Sleep(20);
    now = ReadProcessFigures();
  }
  return now;
}

int PlatformHandlesPerGraph() {
  constexpr int kGraphs = 8;
  CoInitialize(nullptr);
  auto once = [] {
    ComPtr<IGraphBuilder> graph;
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     graph.ReleaseAndGetVoidAddress());
  };
  // One graph is made before the first count, so what loads once is not charged to the eight
  // measured.
  once();
  const int before = CountProcessHandles();
  for (int i = 0; i < kGraphs; ++i) once();
  const int kept = CountProcessHandles() - before;
  CoUninitialize();
  // Rounds up: 9 handles kept over 8 graphs give 2, and 0 give 0.
  return (kept + kGraphs - 1) / kGraphs;
}

std::ostream& operator<<(std::ostream& out, const ProcessFigures& f) {
  return out << "handles " << f.handles << ", private bytes " << f.privateBytes << ", threads " << f.threads
             << ", heap bytes in use " << f.heapBytes;
}
