// Owners for kernel handles, mapped views, loaded modules and critical sections.
#pragma once

#include <windows.h>

#include <utility>

class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  UniqueHandle(UniqueHandle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  UniqueHandle& operator=(UniqueHandle&& o) noexcept {
    std::swap(h_, o.h_);
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;
  ~UniqueHandle() { Reset(); }

  void Reset(HANDLE h = nullptr) {
    if (h_) CloseHandle(h_);
    h_ = (h == INVALID_HANDLE_VALUE) ? nullptr : h;
  }
  HANDLE Release() { return std::exchange(h_, nullptr); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }

 private:
  HANDLE h_ = nullptr;
};

class MappedView {
 public:
  MappedView() = default;
  explicit MappedView(void* view) : view_(view) {}
  MappedView(MappedView&& o) noexcept : view_(o.view_) { o.view_ = nullptr; }
  MappedView& operator=(MappedView&& o) noexcept {
    std::swap(view_, o.view_);
    return *this;
  }
  MappedView(const MappedView&) = delete;
  MappedView& operator=(const MappedView&) = delete;
  ~MappedView() { Reset(); }

  // Unmaps now; answers what UnmapViewOfFile answered (TRUE when nothing was mapped).
  BOOL Reset() {
    BOOL ok = TRUE;
    if (view_) ok = UnmapViewOfFile(view_);
    view_ = nullptr;
    return ok;
  }
  void* get() const { return view_; }
  explicit operator bool() const { return view_ != nullptr; }

 private:
  void* view_ = nullptr;
};

class ModuleHandle {
 public:
  ModuleHandle() = default;
  explicit ModuleHandle(HMODULE m) : m_(m) {}
  ModuleHandle(ModuleHandle&& o) noexcept : m_(o.m_) { o.m_ = nullptr; }
  ModuleHandle& operator=(ModuleHandle&& o) noexcept {
    std::swap(m_, o.m_);
    return *this;
  }
  ModuleHandle(const ModuleHandle&) = delete;
  ModuleHandle& operator=(const ModuleHandle&) = delete;
  ~ModuleHandle() { Reset(); }

  void Reset() {
    if (m_) FreeLibrary(m_);
    m_ = nullptr;
  }
  HMODULE Release() { return std::exchange(m_, nullptr); }
  HMODULE get() const { return m_; }
  explicit operator bool() const { return m_ != nullptr; }

 private:
  HMODULE m_ = nullptr;
};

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
