#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "api/configuration.h"
#include "api/session.h"
#include "pellmark.h"
#include "tests/reliability/import_patch.h"
#include "tests/support/log_file.h"

namespace {
void WriteConfig(const std::string& text) {
  std::ofstream out("norv.cfg", std::ios::binary | std::ios::trunc);
  out << text;
}

// Which of a debug and an error line reach the log at the level now in force.
std::vector<std::string> LevelsWritten() {
  TruncateLogFile();
  Log(kLogDebug, "probe debug", 11);
  Log(kLogError, "probe error", 11);
  std::vector<std::string> levels;
  for (const LogEntry& e : ReadLogFile()) levels.push_back(e.level);
  return levels;
}

// Every level the library sets, in order, passed on to the logging module.
std::vector<int32_t> levelsSet;
void (*realSetLogLevel)(int32_t) = nullptr;
void RecordLevel(int32_t level) {
  levelsSet.push_back(level);
  realSetLogLevel(level);
}

const std::vector<std::string> kDebugAndError{"DEBUG", "ERROR"};
const std::vector<std::string> kErrorOnly{"ERROR"};
}  // namespace

TEST(ReadConfiguration, NoFileKeepsDebugLevelAndManualMode) {
  DeleteFileA("norv.cfg");
  SessionCarry carry;
  carry.manualMode = 1;
  ReadConfiguration(carry);
  EXPECT_EQ(carry.manualMode, 1);
  EXPECT_EQ(LevelsWritten(), kDebugAndError);
}

TEST(ReadConfiguration, AppliesTheFileAndResetsTheLevelEachTime) {
  WriteConfig("LOG_LEVEL=ERROR\r\nMANUAL=TRUE\r\n");
  SessionCarry carry;
  ReadConfiguration(carry);
  EXPECT_EQ(carry.manualMode, 1);
  EXPECT_EQ(LevelsWritten(), kErrorOnly);

  // Without the lines the level returns to debug, manual mode stays.
  WriteConfig("# nothing here\n");
  ReadConfiguration(carry);
  EXPECT_EQ(carry.manualMode, 1);
  EXPECT_EQ(LevelsWritten(), kDebugAndError);
  DeleteFileA("norv.cfg");
}

TEST(ReadConfiguration, ReadsAFileThatAnotherWriterHoldsOpen) {
  WriteConfig("MANUAL=TRUE\n");
  SessionCarry carry;
  HANDLE writer =
      CreateFileW(L"norv.cfg", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  ReadConfiguration(carry);
  CloseHandle(writer);
  EXPECT_EQ(carry.manualMode, 1);
  DeleteFileA("norv.cfg");
}

// The default first, then one call for each valid LOG_LEVEL line as it is
// read, repeats included: the logging module sees every line take effect.
TEST(ReadConfiguration, SetsTheLevelOnceForEveryValidLogLevelLine) {
  WriteConfig("LOG_LEVEL=ERROR\nLOG_LEVEL=LOUD\nLOG_LEVEL=VERBOSE\nMANUAL=TRUE\nLOG_LEVEL=VERBOSE\n");
  ScopedImportPatch patch("Pellmark.dll", "SetLogLevel", reinterpret_cast<const void*>(&RecordLevel));
  ASSERT_TRUE(patch.patched());
  realSetLogLevel = patch.original<void (*)(int32_t)>();
  levelsSet.clear();
  SessionCarry carry;
  ReadConfiguration(carry);
  EXPECT_EQ(levelsSet, (std::vector<int32_t>{1, 2, 0, 0}));
  DeleteFileA("norv.cfg");
}
