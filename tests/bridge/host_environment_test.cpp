// The host's environment as the helper takes it on: the host's variables
// replace the helper's, except those Windows sets by the process's width.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "bridge/helper/host_environment.h"

static_assert(sizeof(void*) == 4, "the helper's width");

namespace {

std::wstring Variable(const wchar_t* name) {
  wchar_t value[512];
  const DWORD n = GetEnvironmentVariableW(name, value, 512);
  return n > 0 && n < 512 ? std::wstring(value, n) : std::wstring();
}

// This process's directory and environment, as a 64-bit host would send
// them, with `changed` and `added` in it.
std::vector<uint16_t> HostText(const std::wstring& changed, const std::wstring& added) {
  wchar_t directory[MAX_PATH];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH, directory);
  std::wstring text(directory, n);
  text.push_back(L'\0');
  const std::wstring changedName = changed.substr(0, changed.find(L'='));
  wchar_t* block = GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p != 0; p += wcslen(p) + 1) {
    std::wstring entry(p);
    if (_wcsnicmp(entry.c_str(), (changedName + L"=").c_str(), changedName.size() + 1) == 0) continue;
    text += entry;
    text.push_back(L'\0');
  }
  FreeEnvironmentStringsW(block);
  for (const std::wstring& entry : {changed, added}) {
    text += entry;
    text.push_back(L'\0');
  }
  text.push_back(L'\0');
  return std::vector<uint16_t>(text.begin(), text.end());
}

}  // namespace

TEST(HostEnvironment, TheHostsVariablesComeOverButNotThoseOfItsWidth) {
  const std::wstring programFiles = Variable(L"ProgramFiles");
  ASSERT_FALSE(programFiles.empty());
  const std::vector<uint16_t> host =
      HostText(L"ProgramFiles=C:\\Program Files of the host", L"NORV_HOST_ENVIRONMENT_TEST=from the host");
  ApplyHostEnvironment(host.data(), static_cast<uint32_t>(host.size()));
  EXPECT_EQ(Variable(L"NORV_HOST_ENVIRONMENT_TEST"), L"from the host");
  EXPECT_EQ(Variable(L"ProgramFiles"), programFiles) << "a 32-bit driver would look for its files in the host's folder";
  SetEnvironmentVariableW(L"NORV_HOST_ENVIRONMENT_TEST", nullptr);
}
