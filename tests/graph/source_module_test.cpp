// Graph assembly with the source filter module missing or failing. This
// program lives in a folder of its own, which stands for the library's
// folder: each case puts one failing stand-in there as Framewell.dll, or
// none. The cases take turns (one lock), since they share the folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "api/session.h"
#include "graph/assemble_graph.h"
#include "tests/graph/graph_test_session.h"
#include "tests/support/log_file.h"

namespace {

constexpr char kBase[] = "graphBuilder mediaControl mediaEvent";
constexpr char kAbsent[] = "NORVInit failed: Framewell.dll is neither beside Norvane.dll";
constexpr char kNoSettings[] = "NORVInit failed: the push-source filter gives no settings interface";

struct SourceCase {
  const char* folder;   // below the program's folder; "" for no module at all
  const char* failure;  // how the assembly's one ERROR line begins
  const char* fieldsSet;
  std::vector<const wchar_t*> filtersInGraph;
  bool frameDriven;
  bool sessionHanded;  // the filter was given the session record's address
};

void PrintTo(const SourceCase& c, std::ostream* out) { *out << (*c.folder ? c.folder : "absent"); }

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring ModuleBesideTheProgram() { return ProgramFolder() + L"Framewell.dll"; }

std::wstring Variant(const std::string& folder) {
  return ProgramFolder() + std::wstring(folder.begin(), folder.end()) + L"\\Framewell.dll";
}

class SourceModule : public AssemblyTest, public testing::WithParamInterface<SourceCase> {
 protected:
  void SetUp() override {
    AssemblyTest::SetUp();
    ASSERT_EQ(GetModuleHandleW(L"Framewell.dll"), nullptr);
    DeleteFileW(ModuleBesideTheProgram().c_str());
    const std::string folder = GetParam().folder;
    if (!folder.empty()) {
      ASSERT_TRUE(CopyFileW(Variant(folder).c_str(), ModuleBesideTheProgram().c_str(), FALSE));
    }
  }
  void TearDown() override {
    AssemblyTest::TearDown();
    DeleteFileW(ModuleBesideTheProgram().c_str());
  }
};

std::vector<std::string> ErrorLines() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == "ERROR") lines.push_back(e.text);
  }
  return lines;
}

std::string Fields(const char* more) { return *more ? std::string(kBase) + " " + more : std::string(kBase); }

}  // namespace

TEST_P(SourceModule, AssemblyStopsWithItsLineAndKeepsWhatItObtained) {
  const SourceCase& c = GetParam();
  {
    FrameWatchdog watchdog;
    EXPECT_FALSE(AssembleGraph(session()));
    EXPECT_FALSE(watchdog.fired());
  }
  const std::vector<std::string> errors = ErrorLines();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind(c.failure, 0), 0u) << errors[0];
  EXPECT_EQ(FieldsSet(&graph()), Fields(c.fieldsSet));
  std::vector<std::wstring> expected(c.filtersInGraph.begin(), c.filtersInGraph.end());
  std::vector<std::wstring> names = FilterNames(graph().graphBuilder.get());
  std::sort(expected.begin(), expected.end());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, expected);
  EXPECT_EQ(SetItemLineCount(), c.frameDriven ? 19 : 0);
  if (graph().sourceModule.get() != nullptr) {
    using LastSessionFn = void* (*)();
    auto lastSession = reinterpret_cast<LastSessionFn>(
        reinterpret_cast<void*>(GetProcAddress(graph().sourceModule.get(), "LastSession")));
    ASSERT_NE(lastSession, nullptr);
    EXPECT_EQ(lastSession(), c.sessionHanded ? static_cast<void*>(&session().record) : nullptr);
  }
}

TEST_P(SourceModule, ClosingFreesTheModuleItLoaded) {
  AssembleGraph(session());
  ReleaseGraph(graph());
  EXPECT_EQ(FieldsSet(&graph()), "");
  EXPECT_EQ(GetModuleHandleW(L"Framewell.dll"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Failing, SourceModule,
    testing::Values(
        SourceCase{"", kAbsent, "", {}, false, false},
        SourceCase{"no-factory", "NORVInit failed: Framewell.dll has no export", "sourceModule", {}, false, false},
        SourceCase{"null-filter",
                   "NORVInit failed: Framewell.dll made no push-source filter",
                   "sourceModule",
                   {},
                   false,
                   false},
        SourceCase{
            "no-settings", kNoSettings, "sourceFilter sourceModule", {L"PushSource Bitmap Filter"}, false, false},
        SourceCase{"settings-not-s-ok",
                   kNoSettings,
                   "sourceFilter sourceSettings sourceModule",
                   {L"PushSource Bitmap Filter"},
                   false,
                   false},
        // Everything is in place and the frame has been driven when the
        // source turns out to have no output pin to connect.
        SourceCase{"pinless",
                   "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter",
                   "sourceFilter sourceSettings grabberFilter sampleGrabber encoderFilter sourceModule",
                   {L"ATI Video Encoder", L"Sample Grabber", L"PushSource Bitmap Filter"},
                   true,
                   true}),
    [](const testing::TestParamInfo<SourceCase>& info) {
      std::string name = *info.param.folder ? info.param.folder : "absent";
      for (char& ch : name) {
        if (ch == '-') ch = '_';
      }
      return name;
    });

// The current directory is where norv.cfg is read and where anyone may put a
// file: a Framewell.dll there is never loaded, even when no folder of the
// search holds one.
class SourceModuleSearch : public AssemblyTest {
 protected:
  void TearDown() override {
    AssemblyTest::TearDown();
    DeleteFileW(L"Framewell.dll");
  }
};

TEST_F(SourceModuleSearch, AModuleInTheCurrentDirectoryIsNeverLoaded) {
  DeleteFileW(ModuleBesideTheProgram().c_str());
  ASSERT_TRUE(CopyFileW(Variant("pinless").c_str(), L"Framewell.dll", FALSE));
  {
    FrameWatchdog watchdog;
    EXPECT_FALSE(AssembleGraph(session()));
    EXPECT_FALSE(watchdog.fired());
  }
  EXPECT_EQ(FieldsSet(&graph()), Fields(""));
  EXPECT_EQ(GetModuleHandleW(L"Framewell.dll"), nullptr);
}
