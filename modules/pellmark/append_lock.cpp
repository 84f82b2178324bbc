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
  DWORD answer = WAIT_TIMEOUT;
  if (lock.waitLeftMs_ == 0) {
    // Taken at once, the lock ends the episode. A wait that ends in time
    // does not: a holder that lets go for a moment now and then would cost
    // every write a wait of its own.
    answer = WaitForSingleObject(lock.mutex_, 0);
    if (answer != WAIT_TIMEOUT) lock.waitLeftMs_ = kAppendLockWaitMs;
  } else {
    const ULONGLONG start = GetTickCount64();
    answer = WaitForSingleObject(lock.mutex_, lock.waitLeftMs_);
    const ULONGLONG waited = GetTickCount64() - start;
    lock.waitLeftMs_ =
        answer == WAIT_TIMEOUT || waited >= lock.waitLeftMs_ ? 0 : lock.waitLeftMs_ - static_cast<DWORD>(waited);
  }
  // Abandoned: its holder died, and its append is whole or absent, since a
  // thread dies between system calls; the end is taken afresh under the lock.
  if (answer == WAIT_OBJECT_0 || answer == WAIT_ABANDONED) owned_ = lock.mutex_;
  granted_ = answer != WAIT_TIMEOUT;
}

AppendLock::Hold::~Hold() {
  if (owned_ != nullptr) ReleaseMutex(owned_);
}
