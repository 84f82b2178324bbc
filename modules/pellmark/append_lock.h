// The lock that makes one append to a log file atomic across processes: a
// named mutex per file (append_lock_name.h), taken around taking the file's
// end and writing there. A process that died holding it leaves it abandoned,
// which the next writer simply takes. A holder that keeps it (a process
// stopped in a debugger, an object squatted under the name, one that lets it
// go only for moments) costs this process kAppendLockWaitMs of waiting in all,
// however many writes meet it: every wait of kAppendLockKeptMs or more (no
// writer's append takes that long) spends its length, and once the allowance
// is spent writes only try the lock without waiting. The episode ends when
// the lock is had without such a wait, kAppendLockWaitMs or more after the
// last one. The lock, and with it the episode, lasts across a reopening of
// the same file.
// Not thread-safe: the log writer serialises every use. The handle is held
// bare for the same reason as the log target's file handle.
#pragma once

#include <windows.h>

#include "append_lock_name.h"

constexpr DWORD kAppendLockWaitMs = 2000;
constexpr DWORD kAppendLockKeptMs = 100;

class AppendLock {
 public:
  // The lock for the file opened as name (file may be invalid: the name then
  // keys it). Without a lock object appends go unguarded.
  void Open(HANDLE file, const char* name);
  void Close();

  // Holds the lock for its scope when it could be had within what is left of
  // the episode's wait.
  class Hold {
   public:
    explicit Hold(AppendLock& lock);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

    // The lock is held, or there is none to take (no object, or one that
    // cannot be waited on): the append may go.
    bool granted() const { return granted_; }

   private:
    HANDLE owned_ = nullptr;
    bool granted_ = false;
  };

 private:
  HANDLE mutex_ = nullptr;
  wchar_t name_[kAppendLockNameLength] = L"";
  // What this process may still wait for the lock in the current episode,
  // and when a wait last showed a holder keeping it (GetTickCount64).
  DWORD waitLeftMs_ = kAppendLockWaitMs;
  ULONGLONG keptAt_ = 0;
};
