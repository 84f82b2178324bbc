// The 64-bit library's own lines when another writer keeps norv.log's
// append lock: the first waits the bound, the next ones not at all, and none
// goes out before the lock is free, when they all follow in their order.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "shared_log_texts.h"
#include "common/win_handles.h"
#include "modules/pellmark/append_lock.h"
#include "modules/pellmark/append_lock_name.h"
#include "tests/support/log_file.h"
#include "tests/support/norvane_library.h"

namespace {

// Holds a log file's append lock, as every Pellmark names it, on a thread
// of its own (a mutex belongs to a thread) until it is let go.
class LockKeeper {
 public:
  explicit LockKeeper(const std::string& logFile)
      : held_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), letGo_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
    thread_ = std::thread([this, logFile] { Keep(logFile); });
    holding_ = WaitForSingleObject(held_.get(), 10000) == WAIT_OBJECT_0;
  }
  ~LockKeeper() { LetGo(); }
  LockKeeper(const LockKeeper&) = delete;
  LockKeeper& operator=(const LockKeeper&) = delete;

  bool holding() const { return holding_; }
  void LetGo() {
    SetEvent(letGo_.get());
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Keep(const std::string& logFile) {
    UniqueHandle file(CreateFileA(logFile.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    wchar_t name[kAppendLockNameLength];
    AppendLockNameFor(file ? file.get() : INVALID_HANDLE_VALUE, logFile.c_str(), name);
    UniqueHandle lock(CreateMutexW(nullptr, FALSE, name));
    if (!lock || WaitForSingleObject(lock.get(), 10000) != WAIT_OBJECT_0) return;
    SetEvent(held_.get());
    WaitForSingleObject(letGo_.get(), INFINITE);
    ReleaseMutex(lock.get());
  }

  UniqueHandle held_;
  UniqueHandle letGo_;
  std::thread thread_;
  bool holding_ = false;
};

// Milliseconds of one bridge line: NORVCreateEncoder without a table is
// answered, and logged, by the 64-bit library itself.
ULONGLONG TimedBridgeLine(const NorvaneLibrary& library) {
  const ULONGLONG start = GetTickCount64();
  library.createEncoder(nullptr);
  return GetTickCount64() - start;
}

}  // namespace

static_assert(sizeof(void*) == 8, "a 64-bit host");

TEST(BridgeLog, ItsLinesWaitOnceForALockAnotherWriterKeepsAndGoOutWhenItIsFree) {
  NorvaneLibrary library;
  ASSERT_TRUE(library.loaded());
  TruncateLogFile();
  LockKeeper keeper("norv.log");
  ASSERT_TRUE(keeper.holding());
  const ULONGLONG first = TimedBridgeLine(library);
  const ULONGLONG second = TimedBridgeLine(library);
  const ULONGLONG third = TimedBridgeLine(library);
  RecordProperty("first_ms", static_cast<int>(first));
  RecordProperty("second_ms", static_cast<int>(second));
  RecordProperty("third_ms", static_cast<int>(third));
  EXPECT_GE(first + 50, kAppendLockWaitMs) << "the lock was not waited for";
  EXPECT_LT(second, kAppendLockWaitMs / 2);
  EXPECT_LT(third, kAppendLockWaitMs / 2);
  // Naming the file again for each line would write the lines before it
  // out without the lock, and wait for it anew.
  Sleep(200);
  EXPECT_TRUE(ReadLogFileAsWritten("norv.log").empty()) << "a line went out while the lock was held";
  keeper.LetGo();
  const std::vector<LogEntry> log = AwaitLogLines("norv.log", 3);
  EXPECT_EQ(CountLogLines(log, "ERROR", shared_text::kNullOpsTable), 3);
  EXPECT_EQ(log.size(), 3u);
}
