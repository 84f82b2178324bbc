#include "graph/source_module.h"

#include <new>
#include <string>

#include "companions/framewell.h"

namespace {

// The folder of a module file's path, with its trailing separator; empty when
// the path cannot be had.
std::wstring FolderOf(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(module, &path[0], static_cast<DWORD>(path.size()));
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  const size_t separator = path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator + 1);
}

std::wstring OwnFolder() {
  HMODULE self = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCWSTR>(&LoadSourceModule), &self)) {
    return std::wstring();
  }
  return FolderOf(self);
}

std::wstring SystemFolder() {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return std::wstring(path, n) + L"\\";
}

// By full path; its own imports are then looked up beside it first.
HMODULE LoadFrom(const std::wstring& folder) {
  if (folder.empty()) return nullptr;
  const std::wstring path = folder + FRAMEWELL_MODULE_NAME;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace

// The paths are strings that may fail to grow; no exception may reach the
// opening, so that is a module not found.
HMODULE LoadSourceModule() {
  try {
    for (const std::wstring& folder : {OwnFolder(), FolderOf(nullptr), SystemFolder()}) {
      if (HMODULE module = LoadFrom(folder)) return module;
    }
  } catch (const std::bad_alloc&) {
  }
  return nullptr;
}
