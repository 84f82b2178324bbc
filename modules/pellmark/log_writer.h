// Where Log's lines go between the caller and the file. A line below ERROR is
// appended to a batch in memory, and a thread-pool timer writes the batch out
// at most kFlushDelayMs after its first line; an ERROR line is written, after
// every line before it, before Log returns. The calling threads (the host's,
// the streaming thread) so pay a memcpy per line instead of a file write.
// While another process keeps the file's lock beyond this process's wait
// (append_lock.h), lines stay in memory in their order, and the timer tries
// again every kFlushDelayMs; a batch that fills meanwhile goes out without
// the lock, since a lost line is worse than a torn one.
#pragma once

#include <cstddef>

namespace log_writer {

constexpr unsigned kFlushDelayMs = 20;

// At load: makes the flush timer. Without one, every line is written at once.
void Start();
// One whole line; urgent lines are in the file when this returns, unless
// the file's lock is held elsewhere beyond the wait.
void Add(const char* line, size_t length, bool urgent);
// Every line added so far is in the file when this returns (without the
// file's lock when it could not be had within the wait).
void WriteOutNow();
// Lines added so far go to the current file, the following ones to name.
void SwitchFile(const char* name);
// At FreeLibrary: no flush runs after this returns, every line is written
// and the file is closed.
void StopAtUnload();
// At process exit, when every other thread is gone (and may have died
// holding a lock): writes what is left without the in-process locks, under
// the file's cross-process one, since other processes may still append.
void WriteOutAtExit();

}  // namespace log_writer
