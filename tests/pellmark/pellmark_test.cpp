#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "companions/pellmark.h"
#include "tests/support/log_file.h"

namespace {
class PellmarkTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
    DeleteFileA(path_.c_str());
    SetLogfile(path_.c_str());
    SetLogLevel(kLogDebug);
  }
  std::string path_;
};
}  // namespace

TEST_F(PellmarkTest, ConcurrentWritersNeitherTearNorLoseLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      char text[160];
      for (int n = 0; n < kLines; ++n) {
        int len = std::snprintf(text, sizeof text, "writer %d line %d %s", t, n,
                                "payload-payload-payload-payload-payload-payload-payload-payload");
        Log(n % 2 ? kLogError : kLogDebug, text, len);
      }
    });
  }
  for (auto& w : writers) w.join();

  auto log = ReadLogFile(path_);
  ASSERT_EQ(log.size(), static_cast<size_t>(kThreads * kLines));
  std::set<std::string> seen;
  for (const LogEntry& e : log) {
    int t = -1, n = -1;
    char tail[100] = "";
    ASSERT_EQ(std::sscanf(e.text.c_str(), "writer %d line %d %99s", &t, &n, tail), 3) << e.text;
    EXPECT_STREQ(tail, "payload-payload-payload-payload-payload-payload-payload-payload");
    EXPECT_EQ(e.level, n % 2 ? "ERROR" : "DEBUG");
    EXPECT_TRUE(seen.insert(e.text).second) << "duplicate " << e.text;
  }
}

TEST_F(PellmarkTest, ThresholdDropsLowerLevels) {
  struct Row {
    int32_t threshold;
    std::vector<std::string> expected;
  };
  const Row rows[] = {{kLogVerbose, {"VERBOSE", "DEBUG", "ERROR"}}, {kLogDebug, {"DEBUG", "ERROR"}},
                      {kLogError, {"ERROR"}}};
  for (const Row& row : rows) {
    TruncateLogFile(path_);
    SetLogLevel(row.threshold);
    Log(kLogVerbose, "v", 1);
    Log(kLogDebug, "d", 1);
    Log(kLogError, "e", 1);
    auto log = ReadLogFile(path_);
    std::vector<std::string> levels;
    for (const LogEntry& e : log) levels.push_back(e.level);
    EXPECT_EQ(levels, row.expected) << "threshold " << row.threshold;
  }
}

TEST_F(PellmarkTest, TextStopsAtTheFirstNulAndAtTheLength) {
  struct Row {
    const char* text;
    int32_t length;
    const char* written;
  };
  // The 200-byte case mimics a formatted buffer whose bytes after the NUL are junk.
  static char formatted[200];
  memset(formatted, 'X', sizeof formatted);
  strcpy(formatted, "formatted line");
  const Row rows[] = {
      {"abcdef", 3, "abc"}, {"ab\0cd", 5, "ab"}, {"abc", 0, ""},
      {"abc", -4, ""},      {formatted, 200, "formatted line"}, {"whole", 5, "whole"},
  };
  for (const Row& row : rows) {
    TruncateLogFile(path_);
    Log(kLogError, row.text, row.length);
    auto log = ReadLogFile(path_);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].text, row.written);
  }
}

TEST_F(PellmarkTest, SetLogfileSwitchesFilesAndAppends) {
  Log(kLogError, "first", 5);
  std::string other = path_ + ".other";
  DeleteFileA(other.c_str());
  SetLogfile(other.c_str());
  Log(kLogError, "second", 6);
  SetLogfile(path_.c_str());
  Log(kLogError, "third", 5);
  auto a = ReadLogFile(path_);
  auto b = ReadLogFile(other);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].text, "first");
  EXPECT_EQ(a[1].text, "third");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "second");
}
