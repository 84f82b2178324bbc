#include "props/property_dialog.h"

#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "stream/log_line.h"
#include "api/session.h"
#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "props/property_settings.h"
#include "props/props_log_texts.h"

namespace {

// What one worker needs. The worker owns it, so that an opening that stops
// waiting for the worker (or a session that goes before it ends) leaves it
// nothing that is freed under it.
struct WorkerOrders {
  FrameSettings settings;    // what it fills the frame with
  DWORD frameThread;         // shows the frame
  UniqueHandle stop;         // set once the opening is done with the frame
  UniqueHandle driven;       // set by the worker once it has driven the frame; may be empty
  HMODULE module = nullptr;  // the reference the worker holds on this module
};

// What one pass over the windows hands each DrivePropertyDialog call.
struct DialogSearch {
  const FrameSettings* settings;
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

// What the frame's thread answered to one message.
struct SendOutcome {
  bool timedOut;
  LRESULT result;  // 0 when the message failed
};

SendOutcome SendBounded(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, kSendBoundMs, &result)) {
    return SendOutcome{false, static_cast<LRESULT>(result)};
  }
  return SendOutcome{GetLastError() == ERROR_TIMEOUT, 0};
}

HWND ControlOfSetting(HWND frame, HWND pageDialog, const PropertySetting& s) {
  HWND parent = (s.item == kOkItem || s.item == kApplyItem) ? frame : pageDialog;
  return GetDlgItem(parent, ControlOf(s.item).controlId);
}

SendOutcome SendSetting(HWND control, HWND pageDialog, const PropertySetting& s) {
  switch (ControlOf(s.item).kind) {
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
  return SendOutcome{false, 0};
}

bool IsComboBox(int32_t item) { return ControlOf(item).kind == kComboBox || ControlOf(item).kind == kComboBoxAlt; }

bool IsSet(HANDLE event) { return event != nullptr && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// Sends one setting and logs what came of it. A combo box is asked first for
// the entry it holds: an index it has no entry for clears the selection, and
// the page then keeps what it had. A slider is asked afterwards where it
// stands: it stops at its ends. A value either has no place for is named with
// what the control holds instead. A frame that stops answering gets no
// further question, and neither does one the opening is done with.
void ApplySetting(HWND frame, HWND pageDialog, const PropertySetting& s, HANDLE stop) {
  HWND control = ControlOfSetting(frame, pageDialog, s);
  const SendOutcome held = IsComboBox(s.item) ? SendBounded(control, CB_GETCURSEL, 0, 0) : SendOutcome{false, CB_ERR};
  const SendOutcome sent = held.timedOut ? held : SendSetting(control, pageDialog, s);
  if (sent.timedOut) {
    LogLine(kLogError, props_text::kSetItemTimedOutFormat, s.item, s.value, static_cast<int>(kSendBoundMs));
    return;
  }
  LogLine(kLogDebug, props_text::kSetItemFormat, s.item, s.value, static_cast<int>(sent.result));
  if (control == nullptr) return;
  if (IsComboBox(s.item) && sent.result == CB_ERR) {
    LogLine(kLogError, props_text::kNoEntryFormat, s.item, s.value, static_cast<int>(held.result));
  } else if (ControlOf(s.item).kind == kTrackbar && !IsSet(stop)) {
    const SendOutcome position = SendBounded(control, TBM_GETPOS, 0, 0);
    if (!position.timedOut && position.result != s.value) {
      LogLine(kLogError, props_text::kSliderLimitFormat, s.item, s.value, static_cast<int>(position.result));
    }
  }
}

// A GOP length the page does not list selects its first entry: the line says
// which lengths it lists.
void LogGopIfNotOffered(int32_t gopSize) {
  if (GopSizeOffered(gopSize)) return;
  char offered[96];
  FormatGopChoices(offered, sizeof offered);
  LogLine(kLogError, props_text::kGopNotOfferedFormat, static_cast<int>(gopSize), offered,
          static_cast<int>(gopSizeChoices[SelectGopChoice(gopSize)]));
}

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
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PropertyDialogThread), &module);
  return module;
}

// True when the frame was shown and has closed; false when the filter has no
// pages or the frame could not be shown.
bool ShowPropertyFrame(IBaseFilter* encoderFilter) {
  ComPtr<ISpecifyPropertyPages> pages;
  if (FAILED(encoderFilter->QueryInterface(IID_ISpecifyPropertyPages, pages.ReleaseAndGetVoidAddress()))) {
    return false;
  }
  CAUUID pageIds{0, nullptr};
  HRESULT got = pages->GetPages(&pageIds);
  pages.Reset();
  // A failed GetPages leaves the array unfilled: nothing to show or free. A
  // success without an array has nothing to show either.
  if (FAILED(got)) {
    LogLine(kLogError, props_text::kPagesNotListedFormat, static_cast<unsigned long>(got));
    return false;
  }
  if (pageIds.pElems == nullptr || pageIds.cElems == 0) {
    CoTaskMemFree(pageIds.pElems);
    return false;
  }
  IUnknown* objects[] = {encoderFilter};
  HRESULT shown = OleCreatePropertyFrame(GetActiveWindow(), 0, 0, nullptr, 1, objects, pageIds.cElems, pageIds.pElems,
                                         0, 0, nullptr);
  CoTaskMemFree(pageIds.pElems);
  if (FAILED(shown)) LogLine(kLogError, props_text::kFrameNotShownFormat, static_cast<unsigned long>(shown));
  return SUCCEEDED(shown);
}

// Shows the frame on the calling thread, which is in a single-threaded
// apartment, with a worker that drives it. A frame that answered success but
// closed before the worker found it (no window could be made, as on a
// machine without a desktop) applied nothing, and is named.
bool ShowDrivenFrame(Session& session) {
  UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle driven(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle worker(
      stop && driven ? StartPropertyWorker(FrameSettingsOf(session), GetCurrentThreadId(), stop.get(), driven.get())
                     : nullptr);
  if (!worker) {
    LogLine(kLogError, props_text::kThreadNotCreated);
    return false;
  }
  IBaseFilter* encoderFilter = session.graph.encoderFilter.get();
  const bool shown = encoderFilter != nullptr && ShowPropertyFrame(encoderFilter);
  SetEvent(stop.get());
  // A worker still running at the bound has been told to stop and sends
  // nothing more; NORVClose waits for it once more.
  if (!JoinWorker(worker.get(), kJoinBoundMs)) {
    LogLine(kLogError, props_text::kWorkerLeftFormat, static_cast<int>(kJoinBoundMs));
    session.leftPropertyWorker = std::move(worker);
  } else if (shown && !IsSet(driven.get())) {
    LogLine(kLogError, props_text::kFrameNotDriven);
  }
  return true;
}

bool InSingleThreadedApartment() {
  APTTYPE type = APTTYPE_CURRENT;
  APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return false;
  return type == APTTYPE_STA || type == APTTYPE_MAINSTA;
}

// A modal frame needs a single-threaded apartment and a message loop, which a
// host thread of the multithreaded apartment does not have: the frame gets a
// thread of its own. The graph is made in the multithreaded apartment only
// for an encoder class registered "Both" or "Free", whose filter is
// free-threaded, so its pointer serves on that thread as it is.
struct FrameThreadCall {
  Session& session;
  bool applied;
  SessionLogTag* logTag;
};

DWORD WINAPI FrameThread(LPVOID parameter) {
  auto* call = static_cast<FrameThreadCall*>(parameter);
  SessionLogScope scope(call->logTag);
  const HRESULT joined = CoInitialize(nullptr);
  if (FAILED(joined)) {
    LogLine(kLogError, props_text::kFrameApartmentFormat, static_cast<unsigned long>(joined));
    return 0;
  }
  call->applied = ShowDrivenFrame(call->session);
  CoUninitialize();
  return 0;
}

}  // namespace

FrameSettings FrameSettingsOf(const Session& session) {
  const EncoderSession& s = session.record;
  return FrameSettings{BuildPropertySettings(s.params, s.displayAspect, session.carry.manualMode), s.params.gop_size,
                       s.processId, session.logTag};
}

HANDLE StartPropertyWorker(const FrameSettings& settings, DWORD frameThread, HANDLE stop, HANDLE driven) {
  auto* orders = new (std::nothrow) WorkerOrders{settings, frameThread, UniqueHandle(), UniqueHandle()};
  if (orders == nullptr) return nullptr;
  HANDLE copy = nullptr;
  if (DuplicateHandle(GetCurrentProcess(), stop, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0)) {
    orders->stop.Reset(copy);
  }
  copy = nullptr;
  if (driven != nullptr &&
      DuplicateHandle(GetCurrentProcess(), driven, GetCurrentProcess(), &copy, EVENT_MODIFY_STATE, FALSE, 0)) {
    orders->driven.Reset(copy);
  }
  if (orders->stop && (driven == nullptr || orders->driven)) orders->module = ReferenceThisModule();
  HANDLE worker =
      orders->module != nullptr ? CreateThread(nullptr, 0, PropertyDialogThread, orders, 0, nullptr) : nullptr;
  if (worker == nullptr) {
    if (orders->module != nullptr) FreeLibrary(orders->module);
    delete orders;
  }
  return worker;
}

bool ApplyEncoderProperties(Session& session) {
  if (InSingleThreadedApartment()) return ShowDrivenFrame(session);
  FrameThreadCall call{session, false, CurrentLogTag()};
  UniqueHandle frameThread(CreateThread(nullptr, 0, FrameThread, &call, 0, nullptr));
  if (!frameThread) {
    LogLine(kLogError, props_text::kThreadNotCreated);
    return false;
  }
  // As long as the modal frame would hold this thread: in manual mode, until
  // the user closes it.
  WaitForSingleObject(frameThread.get(), INFINITE);
  return call.applied;
}

void JoinLeftPropertyWorker(Session& session) {
  UniqueHandle& worker = session.leftPropertyWorker;
  if (!worker) return;
  if (!JoinWorker(worker.get(), kJoinBoundMs)) {
    LogLine(kLogError, props_text::kWorkerStillLeftFormat, static_cast<int>(kJoinBoundMs));
  }
  worker.Reset();
}

namespace {

void DriveUntilDoneOrStopped(const WorkerOrders& orders) {
  DialogSearch search{&orders.settings, orders.frameThread, orders.stop.get(), 0};
  const DWORD start = GetTickCount();
  while (search.settingsApplied == 0) {
    if (WaitForSingleObject(search.stop, PassPause(GetTickCount() - start)) != WAIT_TIMEOUT) break;
    EnumWindows(DrivePropertyDialog, reinterpret_cast<LPARAM>(&search));
  }
  if (search.settingsApplied != 0 && orders.driven) SetEvent(orders.driven.get());
}

}  // namespace

DWORD WINAPI PropertyDialogThread(LPVOID parameter) {
  HMODULE module = nullptr;
  {
    std::unique_ptr<WorkerOrders> orders(static_cast<WorkerOrders*>(parameter));
    if (!orders) return 0;
    module = orders->module;
    SessionLogScope scope(orders->settings.logTag.get());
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
  const FrameSettings& settings = *search->settings;
  if (processId != settings.processId) return TRUE;
  wchar_t className[32];
  if (GetClassNameW(window, className, 32) == 0 || lstrcmpW(className, L"#32770") != 0) return TRUE;

  const PropertySettingsList& list = settings.list;
  HWND pageHost = GetDlgItem(window, 0);
  HWND pageDialog = pageHost ? GetDlgItem(pageHost, 0) : nullptr;
  if (pageDialog == nullptr) return TRUE;
  // The page dialog exists before its controls do: the frame's thread creates
  // them in the same call, and answers a sent message only once it is done.
  SendBounded(pageDialog, WM_NULL, 0, 0);

  LogGopIfNotOffered(settings.gopSize);
  // Once the opening is done with the frame nothing more is sent.
  for (int i = 0; i < list.count && !IsSet(search->stop); ++i) {
    ApplySetting(window, pageDialog, list.settings[i], search->stop);
  }
  search->settingsApplied = 1;
  return FALSE;
}
