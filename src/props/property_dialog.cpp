#include "props/property_dialog.h"

#include <commctrl.h>
#include <dshow.h>
#include <olectl.h>

#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/session_record.h"
#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "props/property_settings.h"
#include "props/props_log_texts.h"

namespace {

// Set by ApplyEncoderProperties when it is done with the worker, so that no
// worker outlives the opening that started it.
UniqueHandle workerStop;

const PropertyControl& ControlOf(int32_t item) { return propertyControlTable[item]; }

// The frame shows up some 15 to 70 ms after OleCreatePropertyFrame starts,
// and the opening waits for every millisecond the worker takes to notice it:
// passes come every millisecond while it is due, every 10 ms after that.
constexpr DWORD kFramePauseMs = 10;
constexpr DWORD kEarlyPauseMs = 1;
constexpr DWORD kFrameDueWithinMs = 250;

DWORD PassPause(DWORD sinceStartMs) { return sinceStartMs < kFrameDueWithinMs ? kEarlyPauseMs : kFramePauseMs; }

LRESULT SendSetting(HWND frame, HWND pageDialog, const PropertySetting& s) {
  const PropertyControl& row = ControlOf(s.item);
  HWND parent = (s.item == kOkItem || s.item == kApplyItem) ? frame : pageDialog;
  HWND control = GetDlgItem(parent, row.controlId);
  switch (row.kind) {
    case kComboBox:
    case kComboBoxAlt:
      return SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(s.value), 0);
    case kPushButton:
      SetActiveWindow(pageDialog);
      return SendMessageW(control, BM_CLICK, 0, 0);
    case kTrackbar:
      return SendMessageW(control, TBM_SETPOS, TRUE, static_cast<LPARAM>(s.value));
    case kCheckBox:
      return SendMessageW(control, BM_SETCHECK, s.value != 0 ? BST_CHECKED : BST_UNCHECKED, 0);
  }
  return 0;
}

// Waits for the worker to end while still answering messages it sends to
// windows of this thread.
void JoinWorker(HANDLE thread) {
  HANDLE handles[] = {thread};
  while (MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

void ShowPropertyFrame() {
  ComPtr<ISpecifyPropertyPages> pages;
  if (FAILED(graphHandles.encoderFilter->QueryInterface(IID_ISpecifyPropertyPages,
                                                        pages.ReleaseAndGetVoidAddress()))) {
    return;
  }
  CAUUID pageIds{0, nullptr};
  HRESULT got = pages->GetPages(&pageIds);
  pages.Reset();
  // A failed GetPages leaves the array unfilled: nothing to show or free.
  if (FAILED(got)) return;
  IUnknown* objects[] = {graphHandles.encoderFilter};
  OleCreatePropertyFrame(GetActiveWindow(), 0, 0, nullptr, 1, objects, pageIds.cElems, pageIds.pElems, 0, 0,
                         nullptr);
  CoTaskMemFree(pageIds.pElems);
}

}  // namespace

int ApplyEncoderProperties() {
  workerStop.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  UniqueHandle worker(workerStop ? CreateThread(nullptr, 0, PropertyDialogThread, nullptr, 0, nullptr) : nullptr);
  if (!worker) {
    Log(kLogError, props_text::kThreadNotCreated, sizeof props_text::kThreadNotCreated);
    workerStop.Reset();
    return 1;
  }
  if (graphHandles.encoderFilter != nullptr) ShowPropertyFrame();
  SetEvent(workerStop.get());
  JoinWorker(worker.get());
  workerStop.Reset();
  return 0;
}

DWORD WINAPI PropertyDialogThread(LPVOID) {
  int32_t settingsApplied = 0;
  HANDLE stop = workerStop.get();
  const DWORD start = GetTickCount();
  while (settingsApplied == 0) {
    const DWORD pause = PassPause(GetTickCount() - start);
    // Without a stop event (started outside ApplyEncoderProperties) the worker
    // only pauses between passes.
    if (stop == nullptr) {
      Sleep(pause);
    } else if (WaitForSingleObject(stop, pause) != WAIT_TIMEOUT) {
      break;
    }
    EnumWindows(DrivePropertyDialog, reinterpret_cast<LPARAM>(&settingsApplied));
  }
  return 0;
}

BOOL CALLBACK DrivePropertyDialog(HWND window, LPARAM parameter) {
  if (!IsWindow(window)) return TRUE;
  DWORD processId = 0;
  GetWindowThreadProcessId(window, &processId);
  if (processId != encoderSession.processId) return TRUE;
  wchar_t className[32];
  if (GetClassNameW(window, className, 32) == 0 || lstrcmpW(className, L"#32770") != 0) return TRUE;

  PropertySettingsList list = BuildPropertySettings(encoderSession.params, encoderSession.displayAspect, manualMode);
  HWND pageHost = GetDlgItem(window, 0);
  HWND pageDialog = pageHost ? GetDlgItem(pageHost, 0) : nullptr;
  if (pageDialog == nullptr) return TRUE;
  // The page dialog exists before its controls do: the frame's thread creates
  // them in the same call, and answers a sent message only once it is done.
  SendMessageW(pageDialog, WM_NULL, 0, 0);

  for (int i = 0; i < list.count; ++i) {
    const PropertySetting& s = list.settings[i];
    LRESULT result = SendSetting(window, pageDialog, s);
    LogFormat(kLogDebug, props_text::kSetItemFormat, s.item, s.value, static_cast<int>(result));
  }
  *reinterpret_cast<int32_t*>(parameter) = 1;
  return FALSE;
}
