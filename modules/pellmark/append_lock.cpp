#include "append_lock.h"

#include <cwchar>

void AppendLock::Open(HANDLE file, const char* name) {
  wchar_t lockName[kAppendLockNameLength];
  AppendLockNameFor(file, name, lockName);
  // The library names its file again at every opening: the same file keeps
  // its lock and the episode's wait already spent.
  if (mutex_ != nullptr && std::wcscmp(lockName, name_) == 0) return;
  Close();
  // Default security: only this user's processes (and the system) can open
  // it, and the session namespace keeps other sessions' objects apart.
  mutex_ = CreateMutexW(nullptr, FALSE, lockName);
  if (mutex_ != nullptr) std::wcscpy(name_, lockName);
  waitLeftMs_ = kAppendLockWaitMs;
}

void AppendLock::Close() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = nullptr;
  name_[0] = L'\0';
}

AppendLock::Hold::Hold(AppendLock& lock) {
  if (lock.mutex_ == nullptr) {
    granted_ = true;
    return;
  }
  const ULONGLONG start = GetTickCount64();
  const DWORD answer = WaitForSingleObject(lock.mutex_, lock.waitLeftMs_);
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG waited = now - start;
  if (answer == WAIT_TIMEOUT ? lock.waitLeftMs_ > 0 : waited >= kAppendLockKeptMs) {
    // A holder keeps it: the wait is spent. One that ended in time counts
    // too, or a holder that lets go for a moment now and then would cost
    // every write a wait of its own.
    lock.waitLeftMs_ =
        answer == WAIT_TIMEOUT || waited >= lock.waitLeftMs_ ? 0 : lock.waitLeftMs_ - static_cast<DWORD>(waited);
    lock.keptAt_ = now;
  } else if (answer != WAIT_TIMEOUT && now - lock.keptAt_ >= kAppendLockWaitMs) {
    // Had without a long wait, and no holder kept it for as long as the
    // allowance lasts: the episode is over.
    lock.waitLeftMs_ = kAppendLockWaitMs;
  }
  // Abandoned: its holder died, and its append is whole or absent, since a
  // thread dies between system calls; the end is taken afresh under the lock.
  if (answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED) owned_ = lock.mutex_;
  granted_ = answer != WAIT_TIMEOUT;
}

AppendLock::Hold::~Hold() {
  if (owned_ != nullptr) ReleaseMutex(owned_);
}
