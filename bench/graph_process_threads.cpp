/*
 * Finds the process that runs the graph and splits the CPU time of its threads by the image each
 * one started in. GraphProcessId supplies the id that ReadGraphThreadTimes takes; the latter walks
 * a thread snapshot, maps each start address to a file name and adds the thread's kernel and user
 * time to the matching sum. Threads that started in other images are left out, and so are threads
 * that ended before the snapshot.
 */
#include "bench/graph_process_threads.h"

#include <psapi.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cwchar>

#include "common/win_handles.h"

namespace {

// NtQueryInformationThread's class for the address a thread started at.
constexpr THREADINFOCLASS kThreadStartAddress = static_cast<THREADINFOCLASS>(9);

// Whether address lies in the image of a file of that name in process. (A
// module list of a 32-bit process cannot be taken from a 64-bit one under
// Wine; the name of the file mapped at an address can.)
bool InImage(HANDLE process, uintptr_t address, const wchar_t* name) {
  wchar_t path[MAX_PATH * 2];
  const DWORD length = GetMappedFileNameW(process, reinterpret_cast<void*>(address), path, MAX_PATH * 2);
  const size_t nameLength = wcslen(name);
  // The mapped name is a device path, so only its last component is compared. The backslash test
  // keeps a longer name with the same ending from matching; for the 13 characters of Framewell.dll
  // in a path of 40, it looks at path[26].
  return length > nameLength && path[length - nameLength - 1] == L'\\' &&
         _wcsicmp(path + length - nameLength, name) == 0;
}

double CpuMs(HANDLE thread) {
  FILETIME created, exited, kernel, user;
  if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
  auto ticks = [](const FILETIME& t) { return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  // FILETIME counts 100 ns units, 10000 to the ms.
  return static_cast<double>(ticks(kernel) + ticks(user)) / 10000.0;
}

uintptr_t StartAddress(HANDLE thread) {
  using QueryFn = NTSTATUS(NTAPI*)(HANDLE, THREADINFOCLASS, PVOID, ULONG, PULONG);
  static const auto query = reinterpret_cast<QueryFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
  void* start = nullptr;
  if (query == nullptr || query(thread, kThreadStartAddress, &start, sizeof start, nullptr) != 0) return 0;
  return reinterpret_cast<uintptr_t>(start);
}

}  // namespace

DWORD GraphProcessId() {
  const DWORD self = GetCurrentProcessId();
  // A 32-bit build looks at its own process; a 64-bit one looks for its helper child, and 0 means
  // none was found.
  if (sizeof(void*) == 4) return self;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  if (!snapshot || !Process32FirstW(snapshot.get(), &entry)) return 0;
  do {
    if (entry.th32ParentProcessID == self && _wcsicmp(entry.szExeFile, L"norvbridge32.exe") == 0) {
      return entry.th32ProcessID;
    }
  } while (Process32NextW(snapshot.get(), &entry));
  return 0;
}

GraphThreadTimes ReadGraphThreadTimes(DWORD process) {
  GraphThreadTimes times;
  UniqueHandle owner(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, process));
  if (!owner) return times;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 entry{};
  entry.dwSize = sizeof entry;
  if (!snapshot || !Thread32First(snapshot.get(), &entry)) return times;
  do {
    // The snapshot holds the threads of the whole system, whatever process id was passed.
    if (entry.th32OwnerProcessID != process) continue;
    UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
    if (!thread) continue;
    const uintptr_t start = StartAddress(thread.get());
    double* sum = InImage(owner.get(), start, L"Framewell.dll")      ? &times.streamingMs
                  : InImage(owner.get(), start, L"norvbridge32.exe") ? &times.helperMs
                                                                     : nullptr;
    // A negative sum restarts from 0 at its first matching thread: from -1, threads of 30 and 20
    // ms give 50.
    if (sum != nullptr) *sum = (*sum < 0 ? 0 : *sum) + CpuMs(thread.get());
  } while (Thread32Next(snapshot.get(), &entry));
  return times;
}
