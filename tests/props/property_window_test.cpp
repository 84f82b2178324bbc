// Which windows the worker takes for the property frame, what it sends to the
// one it takes, and how long it lives.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "common/win_handles.h"
#include "props/property_dialog.h"
#include "tests/dshow/graph_test_support.h"
#include "tests/props/decoy_windows.h"
#include "tests/props/pages_test_filter.h"
#include "tests/props/props_test_support.h"
#include "tests/reliability/import_patch.h"
#include "tests/support/log_file.h"

namespace {

class PropertyWindows : public PropertyAutomationTest {};

// Gives the reason as text, so that a failed EXPECT_TRUE names the first message or the change.
// The controls are compared as well as the messages, so a change that left no recorded message
// still shows.
testing::AssertionResult LeftAlone(const DecoyFrame& decoy) {
  if (!IsWindow(decoy.frame())) return testing::AssertionFailure() << "the window is gone";
  if (!decoy.received().empty()) {
    const DrivenMessage& m = decoy.received().front();
    return testing::AssertionFailure() << decoy.received().size() << " driving messages, the first 0x" << std::hex
                                       << m.message << " to control " << std::dec << m.controlId;
  }
  if (!decoy.ControlsUntouched()) return testing::AssertionFailure() << "a control changed";
  return testing::AssertionSuccess();
}

// What the default settings send, control by control, when the page lacks
// combo box 1012 (item 4): (control id, where it sits, message, wParam, lParam).
struct Sent {
  // The level is compared too, because a control id alone does not say whether the message reached
  // the frame or the page dialog inside it.
  int controlId, level;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool operator==(const DrivenMessage& m) const {
    return controlId == m.controlId && level == m.level && message == m.message && wParam == m.wParam &&
           lParam == m.lParam;
  }
};
// Order matters, since the rows are compared with the received messages one by one. Combo boxes
// and check boxes carry their value in wParam, track bars in lParam with TRUE in wParam to redraw.
// Control 12321 appears twice because item 20 is in the list twice, and IDOK comes last. The 19
// settings less item 4 leave 18 rows.
const Sent kSentWithout1012[] = {
    {1011, kOnPageDialog, CB_SETCURSEL, 11, 0},
    {1013, kOnPageDialog, CB_SETCURSEL, 2, 0},
    {1015, kOnPageDialog, CB_SETCURSEL, 0, 0},
    {1014, kOnPageDialog, CB_SETCURSEL, 3, 0},
    {1103, kOnPageDialog, TBM_SETPOS, TRUE, 0},
    {12321, kOnFrame, BM_CLICK, 0, 0},
    {1104, kOnPageDialog, TBM_SETPOS, TRUE, 984},
    {1105, kOnPageDialog, TBM_SETPOS, TRUE, 109},
    {1098, kOnPageDialog, BM_SETCHECK, BST_CHECKED, 0},
    {1099, kOnPageDialog, BM_SETCHECK, BST_UNCHECKED, 0},
    {1107, kOnPageDialog, BM_SETCHECK, BST_CHECKED, 0},
    {1108, kOnPageDialog, BM_SETCHECK, BST_UNCHECKED, 0},
    {1109, kOnPageDialog, BM_SETCHECK, BST_UNCHECKED, 0},
    {1110, kOnPageDialog, BM_SETCHECK, BST_UNCHECKED, 0},
    {1111, kOnPageDialog, BM_SETCHECK, BST_UNCHECKED, 0},
    {1106, kOnPageDialog, BM_SETCHECK, BST_UNCHECKED, 0},
    {12321, kOnFrame, BM_CLICK, 0, 0},
    {IDOK, kOnFrame, BM_CLICK, 0, 0},
};

// Pumps this thread's messages until the thread ends or ms have passed.
bool PumpUntilEnded(HANDLE thread, DWORD ms) {
  const DWORD start = GetTickCount();
  HANDLE handles[] = {thread};
  // The unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
  // gives 32 ms. The loop condition keeps ms - elapsed above zero, so the wait never turns into a
  // huge time-out.
  for (DWORD elapsed = 0; elapsed < ms; elapsed = GetTickCount() - start) {
    // A plain wait would deadlock here: the worker sends messages to windows this thread owns, and
    // such a send is handled only while this thread fetches messages. QS_ALLINPUT wakes the wait
    // for sent messages as well as posted ones.
    if (MsgWaitForMultipleObjects(1, handles, FALSE, ms - elapsed, QS_ALLINPUT) == WAIT_OBJECT_0) return true;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // One last look without waiting, for a thread that ended during the final round of pumping or
  // when ms is 0.
  return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

struct FrameWindowOf {
  DWORD processId;
  HWND found;
};

// Looks for a dialog of the wanted process that has a child with id 0, which itself has a child
// with id 0: the page host and the page dialog within it. Returning TRUE goes on to the next
// window; FALSE stops at the first match, and found stays null when there is none.
BOOL CALLBACK FindFrameOfProcess(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<FrameWindowOf*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  wchar_t name[32];
  if (pid != search->processId || GetClassNameW(window, name, 32) == 0 || lstrcmpW(name, L"#32770") != 0) return TRUE;
  HWND host = GetDlgItem(window, 0);
  if (host == nullptr || GetDlgItem(host, 0) == nullptr) return TRUE;
  search->found = window;
  return FALSE;
}

// Keeps the trailing separator, so a file name can be appended directly: C:\t\a.exe gives C:\t\.
// Without a separator, npos + 1 wraps to 0 and the result is empty.
std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, n);
  return folder.substr(0, folder.find_last_of("\\/") + 1);
}

}  // namespace

TEST_F(PropertyWindows, DecoysOfThisProcessAreLeftAloneWhileTheRealFrameIsDriven) {
  DecoyFrame plainDialog(L"#32770", DecoyFrame::Shape::PlainDialog);
  DecoyFrame pageHostOnly(L"#32770", DecoyFrame::Shape::PageHostOnly);
  DecoyFrame otherClass(DecoyFrame::OtherClassName(), DecoyFrame::Shape::FullFrame);
  // The frame's own shape, shown by another thread of the process (a property
  // sheet of the host's), there before the real frame.
  DecoyThread hostSheet(DecoyFrame::Shape::FullFrame, true);
  ASSERT_TRUE(plainDialog.created() && pageHostOnly.created() && otherClass.created() && hostSheet.created());
  UseEncoderFilter();

  {
    FrameWatchdog watchdog;
    ASSERT_TRUE(ApplyEncoderProperties(session()));
    EXPECT_FALSE(watchdog.fired());
  }

  EXPECT_EQ(ItemValues(SetItemLines()), ExpectedItemValues(1, 2, 3, 984, 109, false));
  EXPECT_EQ(FilterSettings().gopChoice, 1) << "the real frame was driven";
  EXPECT_TRUE(LeftAlone(plainDialog));
  EXPECT_TRUE(LeftAlone(pageHostOnly));
  EXPECT_TRUE(LeftAlone(otherClass));
  hostSheet.Finish();
  EXPECT_EQ(hostSheet.received(), 0u);
  EXPECT_TRUE(hostSheet.untouched());
}

namespace {

// Signals sendBegun as a send to a window of hungThread begins, then sends.
std::unique_ptr<ScopedImportPatch> sendPatch;
DWORD hungThread = 0;
HANDLE sendBegun = nullptr;
LRESULT WINAPI SignalSendToHungThread(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms,
                                      PDWORD_PTR result) {
  // The event is set before the real call, because that call may block for its whole time limit.
  // Sends to windows of other threads pass through without a signal.
  if (GetWindowThreadProcessId(window, nullptr) == hungThread) SetEvent(sendBegun);
  return sendPatch->original<decltype(&SendMessageTimeoutW)>()(window, message, wParam, lParam, flags, ms, result);
}

}  // namespace

// A frame whose thread stopped answering: every message has its bound, so a
// worker told to stop while it waits on that thread ends within one of them
// instead of waiting for it for ever.
TEST_F(PropertyWindows, AWorkerDrivingAThreadThatDoesNotAnswerEndsWhenTold) {
  DecoyThread hung(DecoyFrame::Shape::FullFrame, false);
  ASSERT_TRUE(hung.created());
  UniqueHandle begun(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ASSERT_TRUE(begun);
  hungThread = hung.threadId();
  sendBegun = begun.get();
  sendPatch = std::make_unique<ScopedImportPatch>("USER32.dll", "SendMessageTimeoutW",
                                                  reinterpret_cast<const void*>(&SignalSendToHungThread));
  ASSERT_TRUE(sendPatch->patched());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle worker(StartPropertyWorker(FrameSettingsOf(session()), hung.threadId(), stop.get()));
  ASSERT_TRUE(worker);
  const bool waiting = WaitForSingleObject(begun.get(), 5000) == WAIT_OBJECT_0;
  EXPECT_TRUE(waiting) << "the worker never sent to the frame's thread";
  EXPECT_EQ(WaitForSingleObject(worker.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  const double told = NowMs();
  SetEvent(stop.get());
  const bool ended = WaitForSingleObject(worker.get(), 3000) == WAIT_OBJECT_0;
  const double took = NowMs() - told;
  hung.Finish();
  if (!ended) WaitForSingleObject(worker.get(), 10000);
  sendPatch.reset();
  EXPECT_TRUE(ended) << "the worker waited on a thread that does not answer";
  EXPECT_LT(took, 2500.0);
  EXPECT_LE(SetItemLines().size(), 1u) << "nothing more is sent once the worker is told to stop";
}

// A frame whose thread stops answering while it is driven: the message that
// ran out its bound is logged as a time-out, not as an answer of 0.
TEST_F(PropertyWindows, AMessageThatRunsOutItsBoundIsLoggedAsATimeOut) {
  DecoyThread hung(DecoyFrame::Shape::FullFrame, false);
  ASSERT_TRUE(hung.created());
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle worker(StartPropertyWorker(FrameSettingsOf(session()), hung.threadId(), stop.get()));
  ASSERT_TRUE(worker);
  const std::string timedOut = "set item 0 to 11: the property frame did not answer within 1000 ms";
  std::vector<std::string> lines;
  for (const double start = NowMs(); NowMs() - start < 5000.0 && lines.empty(); Sleep(50)) {
    for (const LogEntry& e : ReadLogFile()) lines.push_back(e.level + " " + e.text);
  }
  SetEvent(stop.get());
  hung.Finish();
  EXPECT_EQ(WaitForSingleObject(worker.get(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_FALSE(lines.empty()) << "nothing was logged";
  EXPECT_EQ(lines[0], "ERROR " + timedOut);
}

TEST_F(PropertyWindows, AFrameShapedDialogOfAnotherProcessIsLeftAlone) {
  const std::string prefix = "norv_frame_holder_" + std::to_string(GetCurrentProcessId());
  UniqueHandle ready(CreateEventA(nullptr, TRUE, FALSE, (prefix + "_ready").c_str()));
  UniqueHandle done(CreateEventA(nullptr, TRUE, FALSE, (prefix + "_done").c_str()));
  ASSERT_TRUE(ready && done);
  std::string command = "\"" + ProgramFolder() + "frame_shape_holder.exe\" " + prefix;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      << command;
  UniqueHandle holder(info.hProcess);
  UniqueHandle holderThread(info.hThread);
  // Released whatever happens below, so that the holder ends.
  struct Release {
    HANDLE event;
    ~Release() { SetEvent(event); }
  } release{done.get()};
  ASSERT_EQ(WaitForSingleObject(ready.get(), 10000), WAIT_OBJECT_0);
  FrameWindowOf search{info.dwProcessId, nullptr};
  EnumWindows(FindFrameOfProcess, reinterpret_cast<LPARAM>(&search));
  ASSERT_NE(search.found, nullptr) << "the holder's frame-shaped dialog is among the top-level windows";

  UseEncoderFilter();
  {
    FrameWatchdog watchdog;
    ASSERT_TRUE(ApplyEncoderProperties(session()));
    EXPECT_FALSE(watchdog.fired());
  }
  EXPECT_EQ(SetItemLines().size(), 19u);
  EXPECT_EQ(FilterSettings().gopChoice, 1);

  SetEvent(done.get());
  ASSERT_EQ(WaitForSingleObject(holder.get(), 10000), WAIT_OBJECT_0);
  DWORD exitCode = 0;
  GetExitCodeProcess(holder.get(), &exitCode);
  EXPECT_EQ(exitCode, 0u) << "driving messages received (+1000: a control changed)";
}

TEST_F(PropertyWindows, TheWorkerWaitsForThePageDialogDrivesOneFrameAndEnds) {
  DecoyFrame plainDialog(L"#32770", DecoyFrame::Shape::PlainDialog);
  DecoyFrame otherClass(DecoyFrame::OtherClassName(), DecoyFrame::Shape::FullFrame);
  // Two frames whose page dialogs come later; neither has combo box 1012.
  DecoyFrame first(L"#32770", DecoyFrame::Shape::PageHostOnly, {1012});
  DecoyFrame second(L"#32770", DecoyFrame::Shape::PageHostOnly, {1012});
  ASSERT_TRUE(plainDialog.created() && otherClass.created() && first.created() && second.created());

  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle worker(StartPropertyWorker(FrameSettingsOf(session()), GetCurrentThreadId(), stop.get()));
  ASSERT_TRUE(worker);
  // Some fifteen passes over windows none of which is a frame yet.
  EXPECT_FALSE(PumpUntilEnded(worker.get(), 150));
  EXPECT_TRUE(first.received().empty());
  EXPECT_TRUE(second.received().empty());
  EXPECT_EQ(SetItemLines().size(), 0u);

  first.CompletePageDialog();
  second.CompletePageDialog();
  const bool ended = PumpUntilEnded(worker.get(), 5000);
  if (!ended) TerminateThread(worker.get(), 1);
  ASSERT_TRUE(ended) << "the worker ends once it has driven a frame";

  EXPECT_TRUE(LeftAlone(plainDialog));
  EXPECT_TRUE(LeftAlone(otherClass));
  ASSERT_NE(first.received().empty(), second.received().empty()) << "exactly one frame is driven";
  const DecoyFrame& driven = first.received().empty() ? second : first;
  const DecoyFrame& other = first.received().empty() ? first : second;
  EXPECT_TRUE(LeftAlone(other));

  const std::vector<DrivenMessage>& got = driven.received();
  ASSERT_EQ(got.size(), std::size(kSentWithout1012));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_TRUE(kSentWithout1012[i] == got[i])
        << "message " << i << ": 0x" << std::hex << got[i].message << " to " << std::dec << got[i].controlId
        << " at level " << got[i].level << ", wParam " << got[i].wParam << ", lParam " << got[i].lParam;
  }
  // The missing control's message went nowhere: its line shows the failure,
  // and every later setting still went out.
  const std::vector<SetItemLine> lines = SetItemLines();
  EXPECT_EQ(ItemValues(lines), ExpectedItemValues(1, 2, 3, 984, 109, false));
  ASSERT_EQ(lines.size(), 19u);
  EXPECT_EQ(lines[1].result, 0);
  EXPECT_EQ(lines[0].result, 11);
}

TEST_F(PropertyWindows, WithoutPropertyPagesNoFrameIsShownAndNoWorkerOutlivesTheCall) {
  for (PagesTestFilter::Pages pages : {PagesTestFilter::Pages::None, PagesTestFilter::Pages::FailingGetPages}) {
    SCOPED_TRACE(pages == PagesTestFilter::Pages::None ? "no ISpecifyPropertyPages" : "GetPages fails");
    ClearLog();
    auto filter = ComPtr<PagesTestFilter>::Adopt(new PagesTestFilter(pages));
    UseFilter(filter.get());
    const int threadsBefore = CountProcessThreads();

    const double start = NowMs();
    EXPECT_TRUE(ApplyEncoderProperties(session()));
    EXPECT_LT(NowMs() - start, 1000.0);
    EXPECT_EQ(WaitForThreadCount(threadsBefore, 1000), threadsBefore) << "the worker ended with the call";
    // A filter without pages has nothing to drive; one whose GetPages fails
    // keeps its settings, and that is said.
    std::vector<std::string> errors;
    for (const LogEntry& e : ReadLogFile()) errors.push_back(e.level + " " + e.text);
    if (pages == PagesTestFilter::Pages::None) {
      EXPECT_EQ(errors, std::vector<std::string>{});
    } else {
      EXPECT_EQ(errors, std::vector<std::string>{"ERROR the encoder filter lists no property pages, its settings are "
                                                 "not applied, the error: 0x80004005"});
    }
    ClearLog();
    if (pages == PagesTestFilter::Pages::FailingGetPages) {
      EXPECT_EQ(filter->getPagesCalls(), 1);
      ComPtr<IMalloc> malloc;
      ASSERT_EQ(CoGetMalloc(1, malloc.ReleaseAndGetAddressOf()), S_OK);
      EXPECT_EQ(malloc->DidAlloc(filter->leftArray()), 1) << "an array from a failed GetPages is not freed";
      CoTaskMemFree(filter->leftArray());
    }

    // A frame that turns up now finds no worker.
    {
      DecoyFrame late(L"#32770", DecoyFrame::Shape::FullFrame);
      ASSERT_TRUE(late.created());
      PumpMessages(200);
      EXPECT_TRUE(LeftAlone(late));
      EXPECT_EQ(LogLineCount(), 0u);
    }

    // The next opening's frame is driven by its own worker alone.
    UseEncoderFilter();
    {
      FrameWatchdog watchdog;
      ASSERT_TRUE(ApplyEncoderProperties(session()));
      EXPECT_FALSE(watchdog.fired());
    }
    EXPECT_EQ(ItemValues(SetItemLines()), ExpectedItemValues(1, 2, 3, 984, 109, false));
  }
}

TEST(PropertyWindowsPlatform, TaskMemoryKnowsWhatItStillHolds) {
  // The check above relies on DidAlloc telling a live block from a freed one.
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    // The inner block releases the allocator interface before CoUninitialize. After the free, the
    // block's address is only passed to DidAlloc for a lookup and never dereferenced.
    ComPtr<IMalloc> malloc;
    ASSERT_EQ(CoGetMalloc(1, malloc.ReleaseAndGetAddressOf()), S_OK);
    void* block = CoTaskMemAlloc(sizeof(GUID));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(malloc->DidAlloc(block), 1);
    CoTaskMemFree(block);
    EXPECT_EQ(malloc->DidAlloc(block), 0);
  }
  CoUninitialize();
}
