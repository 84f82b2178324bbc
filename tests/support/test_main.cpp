// The test programs' main: every test runs in a working directory of its own
// below the program's, so tests of one program that CTest runs side by side
// never share norv.cfg or norv.log.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

class OwnWorkingDirectory : public testing::EmptyTestEventListener {
 public:
  void OnTestStart(const testing::TestInfo& test) override {
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    previous_ = previous;
    std::string name = std::string(test.test_suite_name()) + "." + test.name();
    for (char& c : name)
      if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '<' || c == '>' || c == '|') c = '_';
    std::wstring dir = previous_ + L"\\" + std::wstring(name.begin(), name.end());
    CreateDirectoryW(dir.c_str(), nullptr);
    SetCurrentDirectoryW(dir.c_str());
  }
  void OnTestEnd(const testing::TestInfo&) override { SetCurrentDirectoryW(previous_.c_str()); }

 private:
  std::wstring previous_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new OwnWorkingDirectory);
  return RUN_ALL_TESTS();
}
