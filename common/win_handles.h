// Owners for kernel handles, mapped views, loaded modules, critical sections
// and SRW locks.
#pragma once

#include <windows.h>

#include <utility>

// Owns one resource and gives it back once. The close policy names the type,
// the values that mean "none", and how a resource is given back:
//   struct Policy {
//     using Value = ...;
//     static bool IsNone(Value);
//     static BOOL Close(Value);
//   };
template <typename Policy>
class UniqueResource {
 public:
  using Value = typename Policy::Value;

  UniqueResource() = default;
  explicit UniqueResource(Value value) : value_(Adopted(value)) {}
  UniqueResource(UniqueResource&& other) noexcept : value_(other.Release()) {}
  // Gives back what it holds first, so nothing is ever kept alive by a swap.
  UniqueResource& operator=(UniqueResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  UniqueResource(const UniqueResource&) = delete;
  UniqueResource& operator=(const UniqueResource&) = delete;
  ~UniqueResource() { Reset(); }

  // Gives back what is held, then takes value. The thread's last error stays
  // as it was: an owner going out of scope on an error path must not
  // overwrite the error the caller is about to report.
  void Reset(Value value = None()) {
    Close();
    value_ = Adopted(value);
  }

  // Gives back what is held now; answers 0, or the error closing failed with.
  // The thread's last error stays as it was.
  DWORD Close() {
    Value held = std::exchange(value_, None());
    if (Policy::IsNone(held)) return 0;
    const DWORD callerError = GetLastError();
    const DWORD error = Policy::Close(held) ? 0 : GetLastError();
    SetLastError(callerError);
    return error;
  }

  Value Release() { return std::exchange(value_, None()); }
  Value get() const { return value_; }
  explicit operator bool() const { return !Policy::IsNone(value_); }

 private:
  static Value None() { return Value(); }
  static Value Adopted(Value value) { return Policy::IsNone(value) ? None() : value; }

  Value value_ = None();
};

// Either null or INVALID_HANDLE_VALUE means no handle, whichever the creating
// call answers on failure.
struct KernelHandlePolicy {
  using Value = HANDLE;
  static bool IsNone(HANDLE h) { return h == nullptr || h == INVALID_HANDLE_VALUE; }
  static BOOL Close(HANDLE h) { return CloseHandle(h); }
};

struct MappedViewPolicy {
  using Value = void*;
  static bool IsNone(void* view) { return view == nullptr; }
  static BOOL Close(void* view) { return UnmapViewOfFile(view); }
};

struct ModulePolicy {
  using Value = HMODULE;
  static bool IsNone(HMODULE m) { return m == nullptr; }
  static BOOL Close(HMODULE m) { return FreeLibrary(m); }
};

using UniqueHandle = UniqueResource<KernelHandlePolicy>;
using MappedView = UniqueResource<MappedViewPolicy>;
using ModuleHandle = UniqueResource<ModulePolicy>;

// A critical section that lives as long as its owner.
class CriticalSection {
 public:
  CriticalSection() { InitializeCriticalSection(&cs_); }
  ~CriticalSection() { DeleteCriticalSection(&cs_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  CRITICAL_SECTION* get() { return &cs_; }

 private:
  CRITICAL_SECTION cs_;
};

// Holds a critical section for one scope.
class CriticalSectionLock {
 public:
  explicit CriticalSectionLock(CRITICAL_SECTION* cs) : cs_(cs) { EnterCriticalSection(cs_); }
  ~CriticalSectionLock() { LeaveCriticalSection(cs_); }
  CriticalSectionLock(const CriticalSectionLock&) = delete;
  CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

 private:
  CRITICAL_SECTION* cs_;
};

// Holds an SRW lock exclusively for one scope.
class ExclusiveSrwLock {
 public:
  explicit ExclusiveSrwLock(SRWLOCK* lock) : lock_(lock) { AcquireSRWLockExclusive(lock_); }
  ~ExclusiveSrwLock() { ReleaseSRWLockExclusive(lock_); }
  ExclusiveSrwLock(const ExclusiveSrwLock&) = delete;
  ExclusiveSrwLock& operator=(const ExclusiveSrwLock&) = delete;

 private:
  SRWLOCK* lock_;
};
