#include "graph/source_module.h"

#include <new>
#include <string>

#include "stream/log_line.h"
#include "common/module_path.h"
#include "framewell.h"
#include "graph/graph_log_texts.h"

namespace {

// With its trailing separator, as FolderOfModule gives the others.
std::wstring SystemFolder() {
  wchar_t path[MAX_PATH];
  UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  return std::wstring(path, n) + L"\\";
}

// Why no module was taken: the first folder that held a file of that name and
// the error of loading it, or no such folder at all.
struct LoadFailure {
  const char* folder = nullptr;
  DWORD error = ERROR_MOD_NOT_FOUND;
};

// By full path; its own imports are then looked up beside it first.
HMODULE LoadFrom(const std::wstring& folder, const char* folderName, LoadFailure& failure) {
  if (folder.empty()) return nullptr;
  const std::wstring path = folder + FRAMEWELL_MODULE_NAME;
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return nullptr;
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr && failure.folder == nullptr) failure = LoadFailure{folderName, GetLastError()};
  return module;
}

void LogLoadFailure(const LoadFailure& failure) {
  if (failure.folder == nullptr) {
    LogLine(kLogError, graph_text::kSourceModuleAbsentFormat, static_cast<unsigned long>(ERROR_MOD_NOT_FOUND));
  } else {
    LogLine(kLogError, graph_text::kSourceModuleNotLoadedFormat, failure.folder,
            static_cast<unsigned long>(failure.error));
  }
}

}  // namespace

// The paths are strings that may fail to grow; no exception may reach the
// opening, so that is a module not found.
HMODULE LoadSourceModule() {
  LoadFailure failure;
  try {
    const struct {
      std::wstring path;
      const char* name;
    } folders[] = {{FolderOfModule(ThisModule()), graph_text::kBesideLibrary},
                   {FolderOfModule(nullptr), graph_text::kInApplicationFolder},
                   {SystemFolder(), graph_text::kInSystemFolder}};
    for (const auto& folder : folders) {
      if (HMODULE module = LoadFrom(folder.path, folder.name, failure)) return module;
    }
  } catch (const std::bad_alloc&) {
  }
  LogLoadFailure(failure);
  return nullptr;
}
