// The name of the lock that every process appending to one log file takes:
// one name per file, whatever path a process opened it by. Shared by the
// writer and by the tests that hold the lock from outside.
#pragma once

#include <windows.h>

#include <cstddef>

// "Local\Pellmark.append." and 16 hexadecimal digits, with the NUL.
constexpr size_t kAppendLockNameLength = 39;

// The file's final path (links and short names resolved; the full path of
// name when the handle cannot tell), upper-cased as the file system compares
// names, then hashed: a fixed-length name in the session's own namespace,
// which tells nothing of the path.
void AppendLockNameFor(HANDLE file, const char* name, wchar_t (&lockName)[kAppendLockNameLength]);
