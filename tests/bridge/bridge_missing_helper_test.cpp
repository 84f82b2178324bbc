// A 64-bit library whose helper cannot be started: none one folder up, or a
// program there that is not 32-bit. Each call that needs it fails at once
// with a line naming the file; closing has nothing to release.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "norvane.h"
#include "common/win_handles.h"
#include "tests/support/encoder_params.h"
#include "tests/support/log_file.h"

namespace {

struct Case {
  const char* name;
  const wchar_t* folder;  // below the test program's folder, holding x64\Norvane.dll
  const char* line;       // what the line says of the helper
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

std::wstring ProgramFolder() {
  wchar_t name[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, name, MAX_PATH);
  std::wstring path(name, n);
  return path.substr(0, path.find_last_of(L'\\') + 1);
}

template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

class HelperNotStarted : public testing::TestWithParam<Case> {};

}  // namespace

TEST_P(HelperNotStarted, EveryCallFailsNamingTheFile) {
  const Case& c = GetParam();
  const std::wstring dll = ProgramFolder() + c.folder + L"\\x64\\Norvane.dll";
  ModuleHandle module(LoadLibraryExW(dll.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  ASSERT_TRUE(module) << "the copy of the 64-bit library is missing";
  auto createEncoder = Export<NorvCreateEncoderFn>(module.get(), "NORVCreateEncoder");
  auto isOk = Export<NorvIsOkFn>(module.get(), "NORVIsOK");
  ASSERT_TRUE(createEncoder && isOk);
  EncoderOps ops{};
  ASSERT_EQ(createEncoder(&ops), NORV_OK);
  TruncateLogFile();

  const ULONGLONG before = GetTickCount64();
  EXPECT_EQ(isOk(), NORV_FAILED);
  void* token = nullptr;
  const EncoderParams params = TestEncoderParams(64, 48);
  EXPECT_EQ(ops.init(&token, &params), NORV_FAILED);
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(ops.close(), NORV_OK) << "no session was opened";
  EXPECT_LT(GetTickCount64() - before, 2000u);

  // The full path of the file, one folder above the library.
  const std::string helper = std::string(c.folder, c.folder + wcslen(c.folder)) + "\\norvbridge32.exe";
  std::vector<std::string> errors;
  for (const LogEntry& e : ReadLogFile())
    if (e.level == "ERROR") errors.push_back(e.text);
  ASSERT_EQ(errors.size(), 2u);
  for (const std::string& line : errors) {
    EXPECT_NE(line.find(helper), std::string::npos) << line;
    EXPECT_NE(line.find(c.line), std::string::npos) << line;
  }
  EXPECT_EQ(errors[0].rfind("NORVIsOK failed", 0), 0u);
  EXPECT_EQ(errors[1].rfind("NORVInit failed", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelperNotStarted,
                         testing::Values(Case{"missing", L"bridge-no-helper", "was not found"},
                                         Case{"not_32_bit", L"bridge-x64-helper", "is not a 32-bit Windows program"}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
