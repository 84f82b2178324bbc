// What norvenc quotes after a failed call: only the ERROR lines its own
// process appended to the log since the call began.
#include "tools/norvenc/log_watch.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

constexpr wchar_t kLog[] = L"log_watch_test.log";

// Imitates a log line: the pid in hex with at least four digits, the level padded to seven
// columns, and a CRLF ending. snprintf cuts a line at 255 characters, which would lose the ending,
// so texts must stay short.
std::string Line(unsigned long pid, const char* level, const char* text) {
  char line[256];
  std::snprintf(line, sizeof line, "2026-12-26 00:00:00.000 pid 0x%04lx tid 0x0024 %-7s %s\r\n", pid, level, text);
  return line;
}

std::string Own(const char* level, const char* text) { return Line(GetCurrentProcessId(), level, text); }

// Returns void because ASSERT_NE needs it; a failed open leaves this function but not the calling
// test. The binary modes keep CRLF as written: "wb" starts the log afresh and "ab" appends.
void Write(const std::string& text, const wchar_t* mode) {
  std::FILE* file = _wfopen(kLog, mode);
  ASSERT_NE(file, nullptr);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

class LogWatchTest : public ::testing::Test {
 protected:
  // Also clears a log left by a run that ended before TearDown. The result is ignored, since
  // having no file is the state wanted.
  void SetUp() override { DeleteFileW(kLog); }
  void TearDown() override { DeleteFileW(kLog); }
  LogWatch watch_{kLog};
};

TEST_F(LogWatchTest, QuotesOnlyOwnErrorsAppendedSinceTheMark) {
  Write(Own("ERROR", "No AMD AGP Driver found") + Own("DEBUG", "Entry of NORVInit"), L"wb");
  watch_.Mark();
  // Of the five appended lines two qualify: the DEBUG lines fail on level, and the one with this
  // pid plus 4 fails on process.
  Write(Own("DEBUG", "Entry of NORVInit") + Own("ERROR", "Failed to create ATI avivo base filter (0x80040154)") +
            Line(GetCurrentProcessId() + 4, "ERROR", "another process's failure") +
            Own("ERROR", "the second line of the same call") + Own("DEBUG", "Exit of NORVInit"),
        L"ab");
  const std::vector<std::string> errors = watch_.ErrorsSinceMark();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0], "Failed to create ATI avivo base filter (0x80040154)");
  EXPECT_EQ(errors[1], "the second line of the same call");
  EXPECT_EQ(QuotedErrors(errors),
            "; norv.log says: Failed to create ATI avivo base filter (0x80040154); the second line of the same call");
}

TEST_F(LogWatchTest, NothingNewIsNothingQuoted) {
  Write(Own("ERROR", "an old failure"), L"wb");
  watch_.Mark();
  EXPECT_TRUE(watch_.ErrorsSinceMark().empty());
  EXPECT_EQ(QuotedErrors({}), "; see norv.log");
}

// A log that did not exist at the mark, or was started afresh since, is read
// from its beginning.
TEST_F(LogWatchTest, ALogBegunSinceTheMarkIsReadWhole) {
  // There is no file yet, so marking must cope with a missing log.
  watch_.Mark();
  Write(Own("ERROR", "the first line of a new log"), L"wb");
  EXPECT_EQ(watch_.ErrorsSinceMark(), std::vector<std::string>{"the first line of a new log"});

  // 4098 bytes at the mark against one short line afterwards: the log has shrunk, which shows that
  // it was begun again.
  Write(std::string(4096, 'x') + "\r\n", L"wb");
  watch_.Mark();
  Write(Own("ERROR", "after a fresh start"), L"wb");
  EXPECT_EQ(watch_.ErrorsSinceMark(), std::vector<std::string>{"after a fresh start"});
}

}  // namespace
