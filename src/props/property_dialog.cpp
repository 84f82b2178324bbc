#include "props/property_dialog.h"

#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include <memory>
#include <new>

#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/session_record.h"
#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "props/property_settings.h"
#include "props/props_log_texts.h"

namespace {

// What one worker needs. The worker owns it, so that an opening that stops
// waiting for the worker leaves it nothing that is freed under it.
struct WorkerOrders {
  DWORD frameThread;         // shows the frame
  UniqueHandle stop;         // set once the opening is done with the frame
  HMODULE module = nullptr;  // the reference the worker holds on this module
};

// What one pass over the windows hands each DrivePropertyDialog call.
struct DialogSearch {
  DWORD frameThread;
  HANDLE stop;
  int32_t settingsApplied;
};

const PropertyControl& ControlOf(int32_t item) { return propertyControlTable[item]; }

// The frame shows up some 15 to 70 ms after OleCreatePropertyFrame starts,
// and the opening waits for every millisecond the worker takes to notice it:
// passes come every millisecond while it is due, every 10 ms after that.
constexpr DWORD kFramePauseMs = 10;
constexpr DWORD kEarlyPauseMs = 1;
constexpr DWORD kFrameDueWithinMs = 250;

// A message the frame's thread does not handle within this bound counts as
// failed (0), so that a thread that stopped answering cannot hold the worker.
constexpr UINT kSendBoundMs = 1000;
// How long the opening waits for the worker once the frame has closed: one
// send bound and the pass around it.
constexpr DWORD kJoinBoundMs = 2 * kSendBoundMs;

DWORD PassPause(DWORD sinceStartMs) { return sinceStartMs < kFrameDueWithinMs ? kEarlyPauseMs : kFramePauseMs; }

LRESULT SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendBoundMs, &result)) return 0;
  return static_cast<LRESULT>(result);
}

LRESULT SendSetting(HWND frame, HWND pageDialog, const PropertySetting& s) {
  const PropertyControl& row = ControlOf(s.item);
  HWND parent = (s.item == kOkItem || s.item == kApplyItem) ? frame : pageDialog;
  HWND control = GetDlgItem(parent, row.controlId);
  switch (row.kind) {
    case kComboBox:
    case kComboBoxAlt:
      return SendBounded(control, CB_SETCURSEL, static_cast<WPARAM>(s.value), 0);
    case kPushButton:
      SetActiveWindow(pageDialog);
      return SendBounded(control, BM_CLICK, 0, 0);
    case kTrackbar:
      return SendBounded(control, TBM_SETPOS, TRUE, static_cast<LPARAM>(s.value));
    case kCheckBox:
      return SendBounded(control, BM_SETCHECK, s.value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return 0;
}

bool IsSet(HANDLE event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// A worker the opening's join left: NORVClose joins it again.
UniqueHandle leftWorker;

// Waits up to boundMs for the worker to end, answering meanwhile the
// messages it sends to windows of this thread. True when it ended.
bool JoinWorker(HANDLE thread, DWORD boundMs) {
  HANDLE handles[] = {thread};
  const DWORD start = GetTickCount();
  for (DWORD elapsed = 0; elapsed < boundMs; elapsed = GetTickCount() - start) {
    const DWORD woke = MsgWaitForMultipleObjects(1, handles, FALSE, boundMs - elapsed, QS_SENDMESSAGE);
    if (woke == WAIT_OBJECT_0) return true;
    if (woke != WAIT_OBJECT_0 + 1) break;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return WaitForSingleObject(thread, 0) == WAIT_OBJECT_0;
}

// The worker holds a reference on the module whose code it runs, so a host
// may unload the library while it is still ending.
HMODULE ReferenceThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PropertyDialogThread),
                     &module);
  return module;
}

void ShowPropertyFrame() {
  ComPtr<ISpecifyPropertyPages> pages;
  if (FAILED(graphHandles.encoderFilter->QueryInterface(IID_ISpecifyPropertyPages, pages.ReleaseAndGetVoidAddress()))) {
    return;
  }
  CAUUID pageIds{0, nullptr};
  HRESULT got = pages->GetPages(&pageIds);
  pages.Reset();
  // A failed GetPages leaves the array unfilled: nothing to show or free. A
  // success without an array has nothing to show either.
  if (FAILED(got)) return;
  if (pageIds.pElems == nullptr || pageIds.cElems == 0) {
    CoTaskMemFree(pageIds.pElems);
    return;
  }
  IUnknown* objects[] = {graphHandles.encoderFilter};
  OleCreatePropertyFrame(GetActiveWindow(), 0, 0, nullptr, 1, objects, pageIds.cElems, pageIds.pElems, 0, 0, nullptr);
  CoTaskMemFree(pageIds.pElems);
}

}  // namespace

HANDLE StartPropertyWorker(DWORD frameThread, HANDLE stop) {
  auto* orders = new (std::nothrow) WorkerOrders{frameThread, UniqueHandle()};
  if (orders == nullptr) return nullptr;
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), stop, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
    orders->stop.Reset(copy);
  }
  if (orders->stop) orders->module = ReferenceThisModule();
  HANDLE worker = orders->module != nullptr ? CreateThread(nullptr, 0, PropertyDialogThread, orders, 0, nullptr) : nullptr;
  if (worker == nullptr) {
    if (orders->module != nullptr) FreeLibrary(orders->module);
    delete orders;
  }
  return worker;
}

int ApplyEncoderProperties() {
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle worker(stop ? StartPropertyWorker(GetCurrentThreadId(), stop.get()) : nullptr);
  if (!worker) {
    Log(kLogError, props_text::kThreadNotCreated, sizeof props_text::kThreadNotCreated);
    return 1;
  }
  if (graphHandles.encoderFilter != nullptr) ShowPropertyFrame();
  SetEvent(stop.get());
  // A worker still running at the bound has been told to stop and sends
  // nothing more; NORVClose waits for it once more.
  if (!JoinWorker(worker.get(), kJoinBoundMs)) {
    LogFormat(kLogError, props_text::kWorkerLeftFormat, static_cast<int>(kJoinBoundMs));
    leftWorker = std::move(worker);
  }
  return 0;
}

void JoinLeftPropertyWorker() {
  if (!leftWorker) return;
  if (!JoinWorker(leftWorker.get(), kJoinBoundMs)) {
    LogFormat(kLogError, props_text::kWorkerStillLeftFormat, static_cast<int>(kJoinBoundMs));
  }
  leftWorker.Reset();
}

namespace {

void DriveUntilDoneOrStopped(const WorkerOrders& orders) {
  DialogSearch search{orders.frameThread, orders.stop.get(), 0};
  const DWORD start = GetTickCount();
  while (search.settingsApplied == 0) {
    if (WaitForSingleObject(search.stop, PassPause(GetTickCount() - start)) != WAIT_TIMEOUT) break;
    EnumWindows(DrivePropertyDialog, reinterpret_cast<LPARAM>(&search));
  }
}

}  // namespace

DWORD WINAPI PropertyDialogThread(LPVOID parameter) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<WorkerOrders> orders(static_cast<WorkerOrders*>(parameter));
    if (!orders) return 0;
    module = orders->module;
    DriveUntilDoneOrStopped(*orders);
  }
  // The last code of this module that the thread runs: the reference goes
  // with the thread, and with it maybe the module.
  FreeLibraryAndExitThread(module, 0);
}

BOOL CALLBACK DrivePropertyDialog(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<DialogSearch*>(parameter);
  if (!IsWindow(window)) return TRUE;
  DWORD processId = 0;
  // The frame is the opening thread's: a dialog of the same shape that the
  // host shows on another thread is not it.
  if (GetWindowThreadProcessId(window, &processId) != search->frameThread) return TRUE;
  if (processId != encoderSession.processId) return TRUE;
  wchar_t className[32];
  if (GetClassNameW(window, className, 32) == 0 || lstrcmpW(className, L"#32770") != 0) return TRUE;

  PropertySettingsList list = BuildPropertySettings(encoderSession.params, encoderSession.displayAspect, manualMode);
  HWND pageHost = GetDlgItem(window, 0);
  HWND pageDialog = pageHost ? GetDlgItem(pageHost, 0) : nullptr;
  if (pageDialog == nullptr) return TRUE;
  // The page dialog exists before its controls do: the frame's thread creates
  // them in the same call, and answers a sent message only once it is done.
  SendBounded(pageDialog, WM_NULL, 0, 0);

  // Once the opening is done with the frame nothing more is sent.
  for (int i = 0; i < list.count && !IsSet(search->stop); ++i) {
    const PropertySetting& s = list.settings[i];
    LRESULT result = SendSetting(window, pageDialog, s);
    LogFormat(kLogDebug, props_text::kSetItemFormat, s.item, s.value, static_cast<int>(result));
  }
  search->settingsApplied = 1;
  return FALSE;
}
