#include "append_lock_name.h"

#include <cstdint>
#include <cwchar>

namespace {

constexpr DWORD kPathCapacity = 32768;  // the longest path the system takes

// FNV-1a over the path's UTF-16 units: the name needs spread, not secrecy.
uint64_t Hash(const wchar_t* text, size_t length) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t k = 0; k < length; ++k) {
    const uint16_t unit = static_cast<uint16_t>(text[k]);
    hash = (hash ^ (unit & 0xFF)) * 1099511628211ull;
    hash = (hash ^ (unit >> 8)) * 1099511628211ull;
  }
  return hash;
}

// The path to key the lock by, into path (kPathCapacity units); its length,
// 0 when neither the handle nor the name gives one.
DWORD KeyPath(HANDLE file, const char* name, wchar_t* path) {
  DWORD length = 0;
  if (file != INVALID_HANDLE_VALUE) length = GetFinalPathNameByHandleW(file, path, kPathCapacity, 0);
  if (length > 0 && length < kPathCapacity) return length;
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, MAX_PATH) == 0) return 0;
  length = GetFullPathNameW(wide, kPathCapacity, path, nullptr);
  return length < kPathCapacity ? length : 0;
}

}  // namespace

void AppendLockNameFor(HANDLE file, const char* name, wchar_t (&lockName)[kAppendLockNameLength]) {
  // On the heap: a long path does not fit the stack of every caller.
  wchar_t* path = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, kPathCapacity * sizeof(wchar_t)));
  uint64_t hash = 0;  // without a path every such writer shares one lock, which only serialises more
  if (path != nullptr) {
    const DWORD length = KeyPath(file, name, path);
    CharUpperBuffW(path, length);
    hash = Hash(path, length);
    HeapFree(GetProcessHeap(), 0, path);
  }
  swprintf(lockName, kAppendLockNameLength, L"Local\\Pellmark.append.%08x%08x", static_cast<unsigned>(hash >> 32),
           static_cast<unsigned>(hash));
}
