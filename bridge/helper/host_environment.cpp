#include "bridge/helper/host_environment.h"

#include <windows.h>

#include <map>
#include <string>

namespace {

struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
using Variables = std::map<std::wstring, std::wstring, NoCase>;

// Entries of the form "=C:=..." are the per-drive directories, not variables.
Variables Parse(const wchar_t* block, const wchar_t* end) {
  Variables vars;
  for (const wchar_t* p = block; p < end && *p != 0; p += wcslen(p) + 1) {
    const wchar_t* eq = wcschr(p + 1, L'=');
    if (*p == L'=' || eq == nullptr) continue;
    vars[std::wstring(p, eq)] = eq + 1;
  }
  return vars;
}

}  // namespace

void ApplyHostEnvironment(const uint16_t* text, uint32_t units) {
  if (units == 0) return;
  const wchar_t* begin = reinterpret_cast<const wchar_t*>(text);
  const wchar_t* end = begin + units;
  const size_t dirLength = wcsnlen(begin, units);
  if (dirLength == units) return;
  SetCurrentDirectoryW(begin);
  // Only the directory: the host's environment did not fit the block.
  if (dirLength + 1 >= units) return;

  const Variables host = Parse(begin + dirLength + 1, end);
  Variables own;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    const wchar_t* last = block;
    while (*last != 0) last += wcslen(last) + 1;
    own = Parse(block, last);
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : own) {
    if (host.find(name) == host.end()) SetEnvironmentVariableW(name.c_str(), nullptr);
  }
  for (const auto& [name, value] : host) {
    auto mine = own.find(name);
    if (mine == own.end() || mine->second != value) SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
}
