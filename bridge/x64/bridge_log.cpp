#include "bridge/x64/bridge_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/module_path.h"
#include "common/win_handles.h"
#include "pellmark.h"

namespace {

using LogFn = void (*)(int32_t, const char*, int32_t);
using SetLogfileFn = void (*)(const char*);

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

struct Pellmark {
  SetLogfileFn setLogfile = nullptr;
  LogFn log = nullptr;
};

// Loaded once and kept for the process's life, like an import.
const Pellmark& Logger() {
  static const Pellmark pellmark = [] {
    const std::wstring path = FolderOfModule(ThisModule()) + L"Pellmark.dll";
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (module == nullptr) return Pellmark{};
    return Pellmark{Export<SetLogfileFn>(module, "SetLogfile"), Export<LogFn>(module, "Log")};
  }();
  return pellmark;
}

// Names the file in the host's current directory, as the 32-bit library does
// at every opening, but only when that directory is not the one named last:
// every naming writes out, without the file's lock, the lines that wait for
// it while another process keeps it.
void NameTheFileWhereTheHostIs(const Pellmark& pellmark) {
  static SRWLOCK lock = SRWLOCK_INIT;
  static std::wstring named;
  std::wstring directory(GetCurrentDirectoryW(0, nullptr), L'\0');
  directory.resize(GetCurrentDirectoryW(static_cast<DWORD>(directory.size()), directory.data()));
  ExclusiveSrwLock hold(&lock);
  if (!named.empty() && _wcsicmp(directory.c_str(), named.c_str()) == 0) return;
  pellmark.setLogfile("norv.log");
  named = directory;
}

}  // namespace

// The bridge logs only when its helper fails, so the look at the current
// directory costs nothing.
void BridgeLog(int32_t level, const char* text, int32_t length) {
  const Pellmark& pellmark = Logger();
  if (pellmark.log == nullptr) return;
  if (pellmark.setLogfile) NameTheFileWhereTheHostIs(pellmark);
  pellmark.log(level, text, length);
}

void BridgeLogFormat(int32_t level, const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0) return;
  BridgeLog(level, text, static_cast<int32_t>(std::strlen(text)));
}
