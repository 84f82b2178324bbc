/*
 * Records whether a key exists, forces it present or absent, and puts that state back on
 * destruction.
 */
#include "tests/support/registry_key.h"

namespace {
void SetPresent(HKEY root, const std::wstring& path, bool present) {
  if (present) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS)
      RegCloseKey(key);
  } else {
    // Takes subkeys and values along; restoring brings back the key itself, without them.
    RegDeleteTreeW(root, path.c_str());
  }
}
}  // namespace

bool RegistryKeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  // A key that cannot be opened for reading counts as absent.
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

ScopedRegistryKey::ScopedRegistryKey(HKEY root, const std::wstring& path, bool present)
    : root_(root), path_(path), existedBefore_(RegistryKeyExists(root, path)) {
  // existedBefore_ was already read in the initialiser list, before this changes the key.
  SetPresent(root_, path_, present);
}

ScopedRegistryKey::~ScopedRegistryKey() { SetPresent(root_, path_, existedBefore_); }
