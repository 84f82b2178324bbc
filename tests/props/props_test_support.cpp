#include "tests/props/props_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "encoder_filter.h"
#include "api/session.h"
#include "api/session_values.h"
#include "common/win_handles.h"
#include "pellmark.h"
#include "props/property_dialog.h"
#include "tests/reliability/import_patch.h"
#include "tests/dshow/graph_test_support.h"
#include "tests/support/log_file.h"

void PropertyAutomationTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  ASSERT_TRUE(workers_.patched()) << "the program imports CreateThread";
  // The test main gives every test a working directory of its own, so the
  // default log file there is this test's.
  SetLogfile("norv.log");
  SetLogLevel(kLogDebug);
  TruncateLogFile();
  session_.reset(new Session);
  PrepareSession(DefaultTestParams(), 0);
}

void PropertyAutomationTest::TearDown() {
  session_.reset();
  filter_.Reset();
  CoUninitialize();
}

void PropertyAutomationTest::PrepareSession(const EncoderParams& params, int32_t manual) {
  DeriveSessionValues(session_->record, &params);
  session_->record.processId = GetCurrentProcessId();
  session_->carry.manualMode = manual;
}

void PropertyAutomationTest::UseEncoderFilter() {
  ASSERT_EQ(CoCreateInstance(CLSID_AtiVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                             filter_.ReleaseAndGetVoidAddress()),
            S_OK);
  session_->graph.encoderFilter = filter_;
}

void PropertyAutomationTest::UseFilter(IBaseFilter* filter) {
  filter_ = ComPtr<IBaseFilter>::Share(filter);
  session_->graph.encoderFilter = filter_;
}

std::vector<SetItemLine> PropertyAutomationTest::SetItemLines() const {
  // date time pid 0x.. tid 0x.. LEVEL text: the thread is not in LogEntry.
  std::vector<SetItemLine> lines;
  // The file is opened separately below, so lines still held in the logger's buffer would be
  // missed without this flush.
  FlushLogModule();
  std::ifstream in("norv.log", std::ios::binary);
  std::string raw;
  while (std::getline(in, raw)) {
    // Binary mode keeps the carriage return. Left in place, it would be read by the %c below and
    // every line would be rejected.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    const size_t tid = raw.find(" tid ");
    const size_t text = raw.find("set item ");
    if (tid == std::string::npos || text == std::string::npos) continue;
    SetItemLine line{};
    char tail = 0;
    // Exactly three conversions means the line ends right after the result. "set item 4 to 1, ret:
    // 0" gives 3; anything behind the result gives 4; a time-out line stops after the second
    // number and gives 2.
    if (std::sscanf(raw.c_str() + text, "set item %d to %d, ret: %d%c", &line.item, &line.value, &line.result, &tail) !=
        3) {
      continue;
    }
    // The 5 skips " tid " itself; base 16 accepts the 0x in front of the number.
    line.thread = static_cast<DWORD>(std::strtoul(raw.c_str() + tid + 5, nullptr, 16));
    EXPECT_NE(raw.find(" DEBUG "), std::string::npos) << raw;
    lines.push_back(line);
  }
  return lines;
}

size_t PropertyAutomationTest::LogLineCount() const { return ReadLogFile().size(); }

void PropertyAutomationTest::ClearLog() const { TruncateLogFile(); }

SoftEncoderSettings PropertyAutomationTest::FilterSettings() const {
  SoftEncoderSettings s{};
  ComPtr<ISoftEncoderSettings> settings;
  // If the interface is missing, the failure is recorded and the caller gets zeroed settings
  // instead of a null dereference.
  EXPECT_EQ(filter_.As(IID_ISoftEncoderSettings, &settings), S_OK);
  if (settings) {
    EXPECT_EQ(settings->GetSettings(&s), S_OK);
  }
  return s;
}

SoftEncoderCounters PropertyAutomationTest::FilterCounters() const {
  SoftEncoderCounters c{};
  ComPtr<ISoftEncoderSettings> settings;
  EXPECT_EQ(filter_.As(IID_ISoftEncoderSettings, &settings), S_OK);
  if (settings) {
    EXPECT_EQ(settings->GetCounters(&c), S_OK);
  }
  return c;
}

std::vector<ItemValue> ExpectedItemValues(int gopChoice, int bFrames, int aspectClass, int ratePosition,
                                          int tolerancePosition, bool manual) {
  std::vector<ItemValue> lines = {
      {0, 11}, {4, gopChoice},    {5, bFrames},
      {6, 0},  {7, aspectClass},  {8, 0},
      {20, 0}, {9, ratePosition}, {11, tolerancePosition},
      {12, 1}, {14, 0},           {16, 1},
      {17, 0}, {13, 0},           {15, 0},
      {18, 0}, {10, 0},           {20, 0},
  };
  if (!manual) lines.push_back({19, 0});
  return lines;
}

std::vector<ItemValue> ItemValues(const std::vector<SetItemLine>& lines) {
  std::vector<ItemValue> out;
  for (const SetItemLine& l : lines) out.push_back({l.item, l.value});
  return out;
}

namespace {

BOOL CALLBACK CountDialog(HWND window, LPARAM count) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[32];
  if (pid == GetCurrentProcessId() && GetClassNameW(window, name, 32) != 0 && lstrcmpW(name, L"#32770") == 0) {
    ++*reinterpret_cast<int*>(count);
  }
  return TRUE;
}

}  // namespace

int CountDialogsOfThisProcess() {
  int count = 0;
  EnumWindows(CountDialog, reinterpret_cast<LPARAM>(&count));
  return count;
}

namespace {

std::unique_ptr<ScopedImportPatch> threadPatch;
std::vector<UniqueHandle> workerHandles;  // duplicates, closed with the recorder

HANDLE WINAPI RecordWorker(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                           DWORD flags, LPDWORD id) {
  HANDLE thread = threadPatch->original<decltype(&CreateThread)>()(security, stack, start, parameter, flags, id);
  HANDLE copy = nullptr;
  // Only threads that start in PropertyDialogThread are recorded. The handle is duplicated because
  // the caller owns the original and may close it at any time. The copy's rights cover waiting and
  // GetThreadId, which Ended needs. If duplication fails, the worker runs on unrecorded.
  if (thread != nullptr && start == PropertyDialogThread &&
      DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE | THREAD_QUERY_INFORMATION,
                      FALSE, 0)) {
    workerHandles.emplace_back(copy);
  }
  return thread;
}

}  // namespace

WorkerThreads::WorkerThreads() {
  threadPatch =
      std::make_unique<ScopedImportPatch>("KERNEL32.dll", "CreateThread", reinterpret_cast<const void*>(&RecordWorker));
}

WorkerThreads::~WorkerThreads() {
  // The hook is removed before the list is cleared, so no new handle is added to it afterwards.
  threadPatch.reset();
  workerHandles.clear();
}

bool WorkerThreads::patched() const { return threadPatch && threadPatch->patched(); }

size_t WorkerThreads::started() const { return workerHandles.size(); }

bool WorkerThreads::Ended(DWORD threadId, DWORD ms) const {
  for (const UniqueHandle& h : workerHandles) {
    // The first handle with this id decides. An ms of 0 only asks whether the worker has ended
    // already.
    if (GetThreadId(h.get()) == threadId) return WaitForSingleObject(h.get(), ms) == WAIT_OBJECT_0;
  }
  return false;
}

int WaitForThreadCount(int expected, DWORD ms) {
  const DWORD start = GetTickCount();
  int count = CountProcessThreads();
  // A count already at or below the expected one returns at once; after a time-out the caller gets
  // the real figure for its failure message.
  while (count > expected && GetTickCount() - start < ms) {
    Sleep(5);
    count = CountProcessThreads();
  }
  return count;
}

double NowMs() {
  LARGE_INTEGER now, frequency;
  QueryPerformanceCounter(&now);
  QueryPerformanceFrequency(&frequency);
  // The product is computed in floating point, so it cannot overflow an integer, and fractions
  // survive: 25000 ticks at 10 MHz give 2.5 ms.
  return 1000.0 * static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}
