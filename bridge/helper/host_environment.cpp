#include "bridge/helper/host_environment.h"

#include <windows.h>

#include <map>
#include <string>

#include "bridge/helper/unredirected_folder.h"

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

// Variables Windows gives a 32-bit process values of its own: a 32-bit
// driver that finds its files through %ProgramFiles% must look in the 32-bit
// folder, as it would in a 32-bit host. They keep the helper's values.
bool SetByWidth(const std::wstring& name) {
  static const wchar_t* const kByWidth[] = {L"PROCESSOR_ARCHITECTURE", L"PROCESSOR_ARCHITEW6432", L"ProgramFiles",
                                            L"CommonProgramFiles", L"ProgramW6432", L"CommonProgramW6432"};
  for (const wchar_t* byWidth : kByWidth) {
    if (_wcsicmp(name.c_str(), byWidth) == 0) return true;
  }
  return false;
}

}  // namespace

void ApplyHostEnvironment(const uint16_t* text, uint32_t units) {
  if (units == 0) return;
  const wchar_t* begin = reinterpret_cast<const wchar_t*>(text);
  const wchar_t* end = begin + units;
  const size_t dirLength = wcsnlen(begin, units);
  if (dirLength == units) return;
  SetHostCurrentDirectory(begin);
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
    if (!SetByWidth(name) && host.find(name) == host.end()) SetEnvironmentVariableW(name.c_str(), nullptr);
  }
  for (const auto& [name, value] : host) {
    if (SetByWidth(name)) continue;
    auto mine = own.find(name);
    if (mine == own.end() || mine->second != value) SetEnvironmentVariableW(name.c_str(), value.c_str());
  }
}
