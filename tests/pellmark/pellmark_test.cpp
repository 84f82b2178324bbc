#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "common/win_handles.h"
#include "pellmark.h"
#include "modules/pellmark/append_lock.h"
#include "modules/pellmark/append_lock_name.h"
#include "modules/pellmark/log_writer.h"
#include "tests/reliability/reliability_support.h"
#include "tests/support/log_file.h"

namespace {
// Gives each test a log file named after it and sets the level again, so that a threshold changed
// by one test does not reach the next.
class PellmarkTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = std::string(testing::UnitTest::GetInstance()->current_test_info()->name()) + ".log";
    // The module appends to what it finds, so lines from an earlier run would be counted. The old
    // file goes before the module is given the name.
    DeleteFileA(path_.c_str());
    SetLogfile(path_.c_str());
    SetLogLevel(kLogDebug);
  }
  std::string path_;
};

void LogNumbered(int32_t level, const char* prefix, int n) {
  char text[64];
  // snprintf returns the length the text would need, not what fitted, so prefix and number must
  // stay within 63 characters.
  int length = std::snprintf(text, sizeof text, "%s %d", prefix, n);
  Log(level, text, length);
}

// The numbers of the lines "prefix N" in file order; false when another
// line is not of the form "word N".
bool NumbersOf(const std::vector<LogEntry>& log, const std::string& prefix, std::vector<int>* numbers) {
  for (const LogEntry& e : log) {
    char word[32] = "";
    int n = -1;
    char tail = 0;
    // Two conversions mean a word, a number and nothing after it: "main 12" gives 2, "main 12x"
    // gives 3 and "main" gives 1. A torn or merged line therefore fails here, whatever its prefix.
    if (std::sscanf(e.text.c_str(), "%31s %d%c", word, &n, &tail) != 2) return false;
    if (word == prefix) numbers->push_back(n);
  }
  return true;
}

// 0, 1, ..., count - 1.
std::vector<int> Count(int count) {
  // Count(0) is an empty list, which a test compares with when a writer did not run.
  std::vector<int> numbers(count);
  for (int n = 0; n < count; ++n) numbers[n] = n;
  return numbers;
}

std::string ChildCommand(const std::string& arguments) { return ProgramFolder() + "\\pellmark_child.exe " + arguments; }

// A child that holds the append lock of logFile (mode "hold"), or keeps it
// with a moment's gap now and then ("flicker"), until it is stopped or ended.
class LockHolder {
 public:
  explicit LockHolder(const std::string& logFile, const char* mode = "hold") {
    static int made = 0;
    const std::string eventName =
        "pellmark_lock_held_" + std::to_string(GetCurrentProcessId()) + "_" + std::to_string(++made);
    held_.Reset(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
    stop_.Reset(CreateEventA(nullptr, TRUE, FALSE, (eventName + "_stop").c_str()));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::string line = ChildCommand(logFile + " " + mode + " " + eventName);
    if (!held_ || !stop_ ||
        !CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
      return;
    }
    process_.Reset(process.hProcess);
    CloseHandle(process.hThread);
    HANDLE either[] = {held_.get(), process_.get()};
    holding_ = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
  }
  ~LockHolder() { Kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool holding() const { return holding_; }
  // Ends the child at once, as a crash would, with the lock still taken.
  void Kill() {
    if (!process_) return;
    TerminateProcess(process_.get(), 9);
    WaitForSingleObject(process_.get(), 30000);
    process_.Reset();
  }
  // The child lets the lock go and ends; whether it did so in time.
  bool Stop() {
    SetEvent(stop_.get());
    const bool ended = WaitForSingleObject(process_.get(), 30000) == WAIT_OBJECT_0;
    DWORD code = 1;
    GetExitCodeProcess(process_.get(), &code);
    process_.Reset();
    return ended && code == 0;
  }

 private:
  UniqueHandle held_;
  UniqueHandle stop_;
  UniqueHandle process_;
  bool holding_ = false;
};

// Milliseconds that Log took for one ERROR line.
DWORD TimedErrorLine(const char* text) {
  const DWORD start = GetTickCount();
  Log(kLogError, text, static_cast<int32_t>(std::strlen(text)));
  // The unsigned difference stays right when the tick count wraps round to 0.
  return GetTickCount() - start;
}
}  // namespace

TEST_F(PellmarkTest, ConcurrentWritersNeitherTearNorLoseNorReorderLines) {
  constexpr int kThreads = 8;
  constexpr int kLines = 2500;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      char text[160];
      for (int n = 0; n < kLines; ++n) {
        int len = std::snprintf(text, sizeof text, "writer %d line %d %s", t, n,
                                "payload-payload-payload-payload-payload-payload-payload-payload");
        // Buffered and written-at-once lines alternate within each thread.
        Log(n % 2 ? kLogError : kLogDebug, text, len);
      }
    });
  }
  for (auto& w : writers) w.join();

  auto log = ReadLogFile(path_);
  ASSERT_EQ(log.size(), static_cast<size_t>(kThreads * kLines));
  // A writer's entry starts at 0 when first looked up, so its first line must be number 0. Lines
  // of different writers may mix freely; only the order within one writer counts.
  std::map<int, int> next;
  for (const LogEntry& e : log) {
    int t = -1, n = -1;
    char tail[100] = "";
    ASSERT_EQ(std::sscanf(e.text.c_str(), "writer %d line %d %99s", &t, &n, tail), 3) << e.text;
    EXPECT_STREQ(tail, "payload-payload-payload-payload-payload-payload-payload-payload");
    EXPECT_EQ(e.level, n % 2 ? "ERROR" : "DEBUG");
    // A line lost, doubled or swapped breaks the sequence here. Lines missing at a writer's end
    // are caught by the total of 8 * 2500 = 20000 above.
    ASSERT_EQ(n, next[t]) << "writer " << t << " out of order";
    next[t] = n + 1;
  }
}

TEST_F(PellmarkTest, AnErrorLineAndEveryLineBeforeItAreInTheFileWhenLogReturns) {
  std::thread other([] {
    for (int n = 0; n < 200; ++n) LogNumbered(kLogDebug, "other", n);
  });
  // Joined before the error is logged, so all 200 lines of the other thread count as lines before
  // it.
  other.join();
  // Every third line, from n = 0, is VERBOSE and falls below the fixture's DEBUG level, so 200 of
  // the 300 are expected.
  for (int n = 0; n < 300; ++n) LogNumbered(n % 3 ? kLogDebug : kLogVerbose, "mine", n);
  Log(kLogError, "the error", 9);

  auto log = ReadLogFileAsWritten(path_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().level, "ERROR");
  EXPECT_EQ(log.back().text, "the error");
  // "the error" is not of the form "word N", and NumbersOf would turn the whole log down because
  // of it.
  log.pop_back();
  std::vector<int> mine, others;
  ASSERT_TRUE(NumbersOf(log, "mine", &mine));
  ASSERT_TRUE(NumbersOf(log, "other", &others));
  std::vector<int> debugOnly;
  for (int n = 0; n < 300; ++n) {
    if (n % 3) debugOnly.push_back(n);
  }
  EXPECT_EQ(mine, debugOnly);
  EXPECT_EQ(others, Count(200));
}

TEST_F(PellmarkTest, ALineBelowErrorReachesTheFileUnasked) {
  Log(kLogDebug, "in a while", 10);
  // The writer's bound is a fraction of a second; the generous limit keeps
  // a loaded machine from failing the test, which asks only that it comes.
  const DWORD start = GetTickCount();
  const std::vector<LogEntry> log = AwaitLogLines(path_, 1);
  RecordProperty("arrived_after_ms", static_cast<int>(GetTickCount() - start));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text, "in a while");
}

TEST_F(PellmarkTest, FreeingTheModuleWritesEveryLineAndLeavesNoFlushBehind) {
  // A copy under another name loads as a module of its own, which FreeLibrary
  // really unloads (the test's own import keeps Pellmark.dll loaded).
  const std::string copy = CurrentFolder() + "\\pellmark_unloadable.dll";
  ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\Pellmark.dll").c_str(), copy.c_str(), FALSE));
  constexpr int kCycles = 3;
  constexpr int kLines = 100;
  // Removed so that its absence at the end shows that no cycle created it.
  DeleteFileA("norv.log");
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    auto setLogfile =
        reinterpret_cast<void (*)(const char*)>(reinterpret_cast<void*>(GetProcAddress(module, "SetLogfile")));
    auto log = reinterpret_cast<void (*)(int32_t, const char*, int32_t)>(
        reinterpret_cast<void*>(GetProcAddress(module, "Log")));
    ASSERT_TRUE(setLogfile != nullptr && log != nullptr);
    // The copy has its own state, so the fixture's SetLogfile did not reach it. The name is set
    // again after each load.
    setLogfile(path_.c_str());
    for (int n = 0; n < kLines; ++n) {
      char text[32];
      // The numbers run on from cycle to cycle, so after the second one the file must hold 0 to
      // 199. The order in which the arguments are evaluated does not matter: text is passed as a
      // pointer and is filled before log is entered.
      log(kLogDebug, text, std::snprintf(text, sizeof text, "line %d", cycle * kLines + n));
    }
    // DEBUG lines may still be held in memory here, and the unload is the last chance to write
    // them.
    ASSERT_TRUE(FreeLibrary(module));
    std::vector<int> numbers;
    ASSERT_TRUE(NumbersOf(ReadLogFileAsWritten(path_), "line", &numbers));
    EXPECT_EQ(numbers, Count((cycle + 1) * kLines)) << "cycle " << cycle;
  }
  // A flush timer left behind would now run code that is gone and end this process.
  Sleep(200);
  EXPECT_EQ(GetFileAttributesA("norv.log"), INVALID_FILE_ATTRIBUTES) << "the default file was opened for nothing";
  DeleteFileA(copy.c_str());
}

TEST_F(PellmarkTest, ANormalExitWritesEveryLineWhileAnotherThreadKeepsLogging) {
  // Alone, and while another process appends to the same file, so that the
  // write-out at exit cannot count on being the file's only writer.
  constexpr int kLines = 5000;
  constexpr int kNeighbourLines = 100000;
  for (bool beside : {false, true}) {
    TruncateLogFile(path_);
    int neighbourAnswer = 0;
    std::thread neighbour;
    if (beside) {
      neighbour = std::thread([&] {
        neighbourAnswer = RunProgram(ChildCommand(path_ + " tagged " + std::to_string(kNeighbourLines) + " neighbour"),
                                     CurrentFolder());
      });
    }
    EXPECT_EQ(RunProgram(ChildCommand(path_ + " exit " + std::to_string(kLines)), CurrentFolder()), 0);
    // Joined before the file is read, so the neighbour's lines are complete and its exit code can
    // be read without a race.
    if (neighbour.joinable()) neighbour.join();
    EXPECT_EQ(neighbourAnswer, 0);
    auto log = ReadLogFileAsWritten(path_);
    std::vector<int> mine, others, neighbours;
    ASSERT_TRUE(NumbersOf(log, "main", &mine)) << "a torn line";
    ASSERT_TRUE(NumbersOf(log, "other", &others));
    ASSERT_TRUE(NumbersOf(log, "neighbour", &neighbours));
    EXPECT_EQ(mine, Count(kLines)) << (beside ? "beside another process" : "alone");
    // The other thread died at the exit, at most its line in progress lost.
    EXPECT_EQ(others, Count(static_cast<int>(others.size())));
    EXPECT_EQ(neighbours, Count(beside ? kNeighbourLines : 0));
  }
}

TEST_F(PellmarkTest, ACrashLosesNoErrorLineNorAnyLineBeforeIt) {
  constexpr int kLines = 1000;
  const std::string command = ChildCommand(path_ + " crash " + std::to_string(kLines));
  // 9 is the code with which the child's exception filter ends it. Its own error returns are 2 and
  // 3, so they cannot pass for the crash.
  ASSERT_EQ(RunProgram(command, CurrentFolder()), 9) << "the child must die of its fault";
  auto log = ReadLogFileAsWritten(path_);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().level, "ERROR");
  EXPECT_EQ(log.back().text, "last words");
  log.pop_back();
  std::vector<int> numbers;
  ASSERT_TRUE(NumbersOf(log, "main", &numbers));
  EXPECT_EQ(numbers, Count(kLines));
}

TEST_F(PellmarkTest, ThresholdDropsLowerLevels) {
  struct Row {
    int32_t threshold;
    std::vector<std::string> expected;
  };
  const Row rows[] = {
      {kLogVerbose, {"VERBOSE", "DEBUG", "ERROR"}}, {kLogDebug, {"DEBUG", "ERROR"}}, {kLogError, {"ERROR"}}};
  for (const Row& row : rows) {
    // Emptied for each row, or the levels of the row before would be read again.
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
  // The text takes 14 bytes and the NUL one, which leaves 185 X bytes inside the length of 200
  // passed below.
  strcpy(formatted, "formatted line");
  // A length of 0 or below still writes a line, with empty text. "ab\0cd" stops at the NUL
  // although its length says 5.
  const Row rows[] = {
      {"abcdef", 3, "abc"},  {"ab\0cd", 5, "ab"}, {"abc", 0, ""}, {"abc", -4, ""}, {formatted, 200, "formatted line"},
      {"whole", 5, "whole"},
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
  // Lines still held when the name changes belong to the file named before.
  Log(kLogDebug, "first", 5);
  std::string other = path_ + ".other";
  DeleteFileA(other.c_str());
  SetLogfile(other.c_str());
  Log(kLogDebug, "second", 6);
  SetLogfile(path_.c_str());
  // Must land behind "first", which shows that coming back to a file continues it and does not
  // start it afresh.
  Log(kLogError, "third", 5);
  auto a = ReadLogFile(path_);
  auto b = ReadLogFile(other);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].text, "first");
  EXPECT_EQ(a[1].text, "third");
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(b[0].text, "second");
}

TEST_F(PellmarkTest, TwoProcessesAppendingToOneFileNeitherLoseNorTearNorReorderLines) {
  constexpr int kLines = 100000;
  // Two spellings of one file: the lock is the file's, not the name's.
  std::string fullPath = CurrentFolder() + "\\" + path_;
  // Windows file names ignore case here, so the upper-cased full path is the same file as the
  // short name.
  CharUpperBuffA(&fullPath[0], static_cast<DWORD>(fullPath.size()));
  const std::string names[] = {path_, fullPath};
  const char* tags[] = {"first", "second"};
  int answers[2] = {-1, -1};
  std::vector<std::thread> children;
  for (int k = 0; k < 2; ++k) {
    // k is captured by value because the loop goes on changing it. Each thread writes its own
    // element of answers, so they need no lock.
    children.emplace_back([&, k] {
      answers[k] =
          RunProgram(ChildCommand(names[k] + " tagged " + std::to_string(kLines) + " " + tags[k]), CurrentFolder());
    });
  }
  for (auto& child : children) child.join();
  ASSERT_EQ(answers[0], 0);
  ASSERT_EQ(answers[1], 0);

  auto log = ReadLogFileAsWritten(path_);
  EXPECT_EQ(log.size(), static_cast<size_t>(2 * kLines));
  for (const char* tag : tags) {
    std::vector<int> numbers;
    ASSERT_TRUE(NumbersOf(log, tag, &numbers)) << "a torn line";
    EXPECT_EQ(numbers, Count(kLines)) << tag << "'s lines lost or out of order";
  }
  int errors = 0;
  for (const LogEntry& e : log) errors += e.level == "ERROR" ? 1 : 0;
  // The child makes line n an ERROR when n % 50 is 49: 2000 of its 100000 lines, 4000 for both.
  EXPECT_EQ(errors, 2 * (kLines / 50));
}

TEST_F(PellmarkTest, AProcessKilledHoldingTheAppendLockBlocksNoOtherWriter) {
  Log(kLogDebug, "before", 6);
  LockHolder holder(path_);
  ASSERT_TRUE(holder.holding());
  holder.Kill();
  // Its lock is abandoned, not left held: the line goes out without the wait
  // that a holder still alive costs.
  const DWORD took = TimedErrorLine("after the kill");
  RecordProperty("error_line_ms", static_cast<int>(took));
  EXPECT_LT(took, kAppendLockWaitMs);
  Log(kLogDebug, "later", 5);
  auto log = ReadLogFile(path_);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].text, "before");
  EXPECT_EQ(log[1].text, "after the kill");
  EXPECT_EQ(log[2].text, "later");
  // The writer that took it over let it go again.
  LockHolder next(path_);
  // The new child reports holding only after it got the lock, so this fails if the writer above
  // still has it.
  EXPECT_TRUE(next.holding());
}

TEST_F(PellmarkTest, AHolderThatNeverLetsGoCostsOneBoundedWaitAndNoLine) {
  LockHolder holder(path_);
  ASSERT_TRUE(holder.holding());
  const DWORD first = TimedErrorLine("despite the holder");
  const DWORD second = TimedErrorLine("no second wait");
  // They wait in memory, and the flush timer's tries leave them there.
  Sleep(10 * log_writer::kFlushDelayMs);
  EXPECT_TRUE(ReadLogFileAsWritten(path_).empty()) << "a line went out while the lock was held";
  // The library names its file again at every session opening: the same
  // file keeps the wait already spent (the lines held for the file named
  // before go to it now, without the lock).
  SetLogfile(path_.c_str());
  const DWORD third = TimedErrorLine("nor after the file is named again");
  RecordProperty("first_ms", static_cast<int>(first));
  RecordProperty("second_ms", static_cast<int>(second));
  RecordProperty("third_ms", static_cast<int>(third));
  EXPECT_GE(first + 50, kAppendLockWaitMs) << "the lock was not waited for";
  EXPECT_LT(second, kAppendLockWaitMs / 2);
  EXPECT_LT(third, kAppendLockWaitMs / 2);
  holder.Kill();
  Log(kLogError, "after it", 8);
  auto log = ReadLogFileAsWritten(path_);
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(log[0].text, "despite the holder");
  EXPECT_EQ(log[1].text, "no second wait");
  EXPECT_EQ(log[2].text, "nor after the file is named again");
  EXPECT_EQ(log[3].text, "after it");
}

// A writer in another process that lets the lock go only for a moment every
// 1.9 s: each wait would end within the bound, and cost 1.9 s apiece.
TEST_F(PellmarkTest, AHolderThatLetsGoForMomentsCostsOneBoundedWaitInAll) {
  constexpr int kLines = 20;
  LockHolder holder(path_, "flicker");
  ASSERT_TRUE(holder.holding());
  DWORD errorLinesMs = 0;
  for (int n = 0; n < kLines; ++n) {
    char text[32];
    std::snprintf(text, sizeof text, "line %d", n);
    // ERROR lines, the ones that wait, with lines for the batch between them;
    // spaced, so that no two meet the same moment the lock is free.
    if (n % 2 == 0) {
      errorLinesMs += TimedErrorLine(text);
    } else {
      Log(kLogDebug, text, static_cast<int32_t>(std::strlen(text)));
    }
    Sleep(5);
  }
  RecordProperty("error_lines_ms", static_cast<int>(errorLinesMs));
  // One wait of the bound, with room for a loaded machine; without the
  // bound the ten calls took 19 s.
  EXPECT_LE(errorLinesMs, kAppendLockWaitMs + 500);
  ASSERT_TRUE(holder.Stop());
  auto log = AwaitLogLines(path_, kLines);
  std::vector<int> numbers;
  ASSERT_TRUE(NumbersOf(log, "line", &numbers)) << "a torn line";
  EXPECT_EQ(numbers, Count(kLines));
  for (const LogEntry& e : log) {
    int n = -1;
    std::sscanf(e.text.c_str(), "line %d", &n);
    EXPECT_EQ(e.level, n % 2 == 0 ? "ERROR" : "DEBUG") << e.text;
  }
}

TEST(AppendLockName, OneFileHasOneNameWhateverItsSpellingAndAnotherFileAnother) {
  CreateDirectoryA("spelled", nullptr);
  WriteTextFile("spelled\\one.log", "");
  WriteTextFile("spelled\\two.log", "");
  auto nameOf = [](const std::string& path) {
    // Opens with OPEN_EXISTING, so a spelling that leads elsewhere does not create a new file.
    UniqueHandle file(CreateFileA(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    wchar_t name[kAppendLockNameLength];
    AppendLockNameFor(file ? file.get() : INVALID_HANDLE_VALUE, path.c_str(), name);
    return std::wstring(name);
  };
  const std::wstring one = nameOf("spelled\\one.log");
  // kAppendLockNameLength includes the terminating NUL, which size() leaves out.
  EXPECT_EQ(one.size(), kAppendLockNameLength - 1);
  EXPECT_EQ(one.rfind(L"Local\\Pellmark.append.", 0), 0u);
  std::string full = CurrentFolder() + "\\spelled\\one.log";
  // The spellings vary the leading dot, a step up and down with other case, the slash, and the
  // full path.
  const std::string spellings[] = {".\\spelled\\one.log", "spelled\\..\\spelled\\ONE.LOG", "spelled/one.log", full};
  for (const std::string& spelling : spellings) EXPECT_EQ(nameOf(spelling), one) << spelling;
  CharUpperBuffA(&full[0], static_cast<DWORD>(full.size()));
  EXPECT_EQ(nameOf(full), one) << "upper-cased";
  EXPECT_NE(nameOf("spelled\\two.log"), one);
}
