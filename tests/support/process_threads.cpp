/*
 * Walks a Toolhelp thread snapshot and counts the entries owned by the calling process.
 */
#include "tests/support/process_threads.h"

#include <windows.h>
#include <tlhelp32.h>

#include "common/win_handles.h"

int CountProcessThreads() {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return -1;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set.
  entry.dwSize = sizeof entry;
  int count = 0;
  for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
    // A thread snapshot spans the whole system whatever process id is passed.
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
  }
  return count;
}
