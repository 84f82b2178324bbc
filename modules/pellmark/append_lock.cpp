#include "append_lock.h"

#include "append_lock_name.h"

void AppendLock::Open(HANDLE file, const char* name) {
  Close();
  wchar_t lockName[kAppendLockNameLength];
  AppendLockNameFor(file, name, lockName);
  // Default security: only this user's processes (and the system) can open
  // it, and the session namespace keeps other sessions' objects apart.
  mutex_ = CreateMutexW(nullptr, FALSE, lockName);
  stuck_ = false;
}

void AppendLock::Close() {
  if (mutex_ != nullptr) CloseHandle(mutex_);
  mutex_ = nullptr;
}

AppendLock::Hold::Hold(AppendLock& lock) {
  if (lock.mutex_ == nullptr) return;
  const DWORD answer = WaitForSingleObject(lock.mutex_, lock.stuck_ ? 0 : kAppendLockWaitMs);
  // Abandoned: its holder died, and its append is whole or absent, since a
  // thread dies between system calls; the end is taken afresh under the lock.
  const bool taken = answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED;
  lock.stuck_ = answer == WAIT_TIMEOUT;
  if (taken) owned_ = lock.mutex_;
}

AppendLock::Hold::~Hold() {
  if (owned_ != nullptr) ReleaseMutex(owned_);
}
