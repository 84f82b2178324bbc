// Makes a registry key present or absent for one test and restores it after.
#pragma once

#include <windows.h>

#include <string>

class ScopedRegistryKey {
 public:
  // present: create the key (if missing); otherwise delete it (if there).
  ScopedRegistryKey(HKEY root, const std::wstring& path, bool present);
  ~ScopedRegistryKey();
  ScopedRegistryKey(const ScopedRegistryKey&) = delete;
  ScopedRegistryKey& operator=(const ScopedRegistryKey&) = delete;

 private:
  HKEY root_;
  std::wstring path_;
  bool existedBefore_;
};

bool RegistryKeyExists(HKEY root, const std::wstring& path);

// The driver service key that NORVIsOK probes for.
constexpr wchar_t kDriverServiceKeyPath[] = L"SYSTEM\\CurrentControlSet\\Services\\amdagp";
