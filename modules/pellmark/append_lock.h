// The lock that makes one append to a log file atomic across processes: a
// named mutex per file (append_lock_name.h), taken around taking the file's
// end and writing there. A process that died holding it leaves it abandoned,
// which the next writer simply takes. A holder that never lets go (a process
// stopped in a debugger, an object squatted under the name) costs one bounded
// wait: the writer then appends without it, and keeps trying it without
// waiting until it is free again, since a lost line is worse than a torn one.
// Not thread-safe: the log writer serialises every use. The handle is held
// bare for the same reason as the log target's file handle.
#pragma once

#include <windows.h>

constexpr DWORD kAppendLockWaitMs = 2000;

class AppendLock {
 public:
  // The lock for the file opened as name (file may be invalid: the name then
  // keys it). Without a lock object appends go unguarded.
  void Open(HANDLE file, const char* name);
  void Close();

  // Holds the lock, when it could be had, for its scope.
  class Hold {
   public:
    explicit Hold(AppendLock& lock);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    HANDLE owned_ = nullptr;
  };

 private:
  HANDLE mutex_ = nullptr;
  bool stuck_ = false;  // the last wait timed out: try without waiting
};
