#include "bridge/helper/unredirected_folder.h"

#include <windows.h>

namespace {

std::wstring WithoutTrailingSeparator(std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

// The folder as this process must name it: unchanged outside WoW64.
std::wstring HostFolderHere(const std::wstring& folder) {
  BOOL wow64 = FALSE;
  if (!IsWow64Process(GetCurrentProcess(), &wow64) || !wow64) return folder;
  wchar_t system[MAX_PATH];
  wchar_t windows[MAX_PATH];
  const UINT systemLength = GetSystemDirectoryW(system, MAX_PATH);
  const UINT windowsLength = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (systemLength == 0 || systemLength >= MAX_PATH || windowsLength == 0 || windowsLength >= MAX_PATH) return folder;
  return UnredirectedFolder(folder, std::wstring(system, systemLength), std::wstring(windows, windowsLength));
}

}  // namespace

std::wstring UnredirectedFolder(const std::wstring& folder, const std::wstring& systemFolder,
                                const std::wstring& windowsFolder) {
  const std::wstring system = WithoutTrailingSeparator(systemFolder);
  const size_t n = system.size();
  if (n == 0 || folder.size() < n) return folder;
  if (CompareStringOrdinal(folder.c_str(), static_cast<int>(n), system.c_str(), static_cast<int>(n), TRUE) !=
      CSTR_EQUAL) {
    return folder;
  }
  if (folder.size() > n && folder[n] != L'\\') return folder;
  return WithoutTrailingSeparator(windowsFolder) + L"\\Sysnative" + folder.substr(n);
}

bool SetHostCurrentDirectory(const wchar_t* folder) {
  return SetCurrentDirectoryW(HostFolderHere(folder).c_str()) != FALSE;
}

void UnredirectCurrentDirectory() {
  const DWORD capacity = GetCurrentDirectoryW(0, nullptr);
  if (capacity == 0) return;
  std::wstring current(capacity, L'\0');
  const DWORD length = GetCurrentDirectoryW(capacity, current.data());
  if (length == 0 || length >= capacity) return;
  current.resize(length);
  const std::wstring here = HostFolderHere(current);
  if (here != current) SetCurrentDirectoryW(here.c_str());
}
