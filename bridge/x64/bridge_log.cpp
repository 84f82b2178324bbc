#include "bridge/x64/bridge_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "common/module_path.h"
#include "companions/pellmark.h"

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

}  // namespace

// The file is opened afresh in the current directory for each line: the
// 32-bit library names it at every opening, and the host may have moved
// since. The bridge logs only when its helper fails, so this costs nothing.
void BridgeLog(int32_t level, const char* text, int32_t length) {
  const Pellmark& pellmark = Logger();
  if (pellmark.log == nullptr) return;
  if (pellmark.setLogfile) pellmark.setLogfile("norv.log");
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
