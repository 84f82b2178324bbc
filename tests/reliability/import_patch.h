// Sends one imported function of this program to a replacement for a scope.
// The library's routines are linked into the test program (norvane_internal),
// so its calls of, say, CreateThread go through the program's import table:
// patching the entry makes the platform call fail for real, on demand.
#pragma once

#include <windows.h>

class ScopedImportPatch {
 public:
  // dll as the import table names it ("KERNEL32.dll"), compared without case;
  // the table of module, or of the program when it is null.
  ScopedImportPatch(const char* dll, const char* function, const void* replacement, HMODULE module = nullptr);
  ~ScopedImportPatch();
  ScopedImportPatch(const ScopedImportPatch&) = delete;
  ScopedImportPatch& operator=(const ScopedImportPatch&) = delete;

  bool patched() const { return slot_ != nullptr; }
  // The function the entry held before, for a replacement that passes calls on.
  template <typename Fn>
  Fn original() const {
    return reinterpret_cast<Fn>(original_);
  }

 private:
  void** slot_ = nullptr;
  void* original_ = nullptr;
};
