/*
 * Opens the filter's property page in a modal frame and drives it from a second thread, because
 * the opening call does not return until the frame is closed. The worker polls for the frame, lets
 * its page settle, records the controls, then applies the choices and closes it. The two threads
 * share the facts and a flag that tells the worker the modal call has returned. The worker is
 * joined before the result is handed back.
 */
#include "tools/norvdiag/shell/page_check.h"

#include <windows.h>
#include <commctrl.h>
#include <ocidl.h>
#include <olectl.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/com_ptr.h"
#include "encoder_page.h"
#include "tools/common/wide_text.h"

namespace norvdiag {

namespace {

// The 7 s of kFrameOwnWaitSeconds in main.cpp are these 5 s for the frame to appear and 2 s for it
// to close; a change here has to be carried there.
constexpr auto kFrameWait = std::chrono::seconds(5);
constexpr DWORD kPollMs = 10;
constexpr int kCloseWaitPolls = 200;  // 2 s

// Both handles are set together by FindFrame, so a null frame means none was found yet.
struct FrameWindows {
  HWND frame = nullptr;
  HWND pageDialog = nullptr;
};

bool IsDialogOfThisProcess(HWND window) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return false;
  wchar_t name[32] = {};
  GetClassNameW(window, name, 32);
  // "#32770" is the window class of the system's standard dialog boxes.
  return lstrcmpW(name, L"#32770") == 0;
}

BOOL CALLBACK FindFrame(HWND window, LPARAM parameter) {
  auto* found = reinterpret_cast<FrameWindows*>(parameter);
  if (!IsWindow(window) || !IsDialogOfThisProcess(window)) return TRUE;
  // The expected shape is two levels deep: a dialog with a child of id 0, which has a child of id
  // 0 itself. The inner one is the page; other dialogs of this process are passed over.
  HWND host = GetDlgItem(window, 0);
  HWND page = host ? GetDlgItem(host, 0) : nullptr;
  if (!page) return TRUE;
  *found = FrameWindows{window, page};
  return FALSE;
}

// A frame that did not take the expected shape is cancelled, so that the
// modal call on the opening thread returns.
BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
  // Posted, not sent, so the worker does not block on the thread that owns the dialog.
  if (IsDialogOfThisProcess(window)) PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
  return TRUE;
}

bool ClassAgrees(HWND control, const std::wstring& className, int32_t kind) {
  if (kind == kComboBox || kind == kComboBoxAlt) return lstrcmpiW(className.c_str(), WC_COMBOBOXW) == 0;
  if (kind == kTrackbar) return lstrcmpiW(className.c_str(), TRACKBAR_CLASSW) == 0;
  if (lstrcmpiW(className.c_str(), WC_BUTTONW) != 0) return false;
  // Push buttons and check boxes share the class "Button", so only the style bits tell them apart;
  // a radio button agrees with neither kind.
  LONG type = GetWindowLongW(control, GWL_STYLE) & BS_TYPEMASK;
  if (kind == kPushButton) return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
  return type == BS_CHECKBOX || type == BS_AUTOCHECKBOX || type == BS_3STATE || type == BS_AUTO3STATE;
}

void LookUpControls(const FrameWindows& w, PageFacts& facts) {
  for (const PropertyControl& row : propertyControlTable) {
    ControlFacts c;
    c.id = row.controlId;
    c.expectedKind = row.kind;
    bool onFrame = row.item == kOkItem || row.item == kApplyItem;
    HWND control = GetDlgItem(onFrame ? w.frame : w.pageDialog, row.controlId);
    c.found = control != nullptr;
    if (c.found) {
      wchar_t name[64] = {};
      GetClassNameW(control, name, 64);
      c.className = WideToUtf8(name);
      c.agrees = ClassAgrees(control, name, row.kind);
    }
    // A control that is missing is recorded too, so each row of the table gets its entry.
    facts.controls.push_back(c);
  }
}

int FoundControls(const FrameWindows& w) {
  int found = 0;
  for (const PropertyControl& row : propertyControlTable) {
    bool onFrame = row.item == kOkItem || row.item == kApplyItem;
    if (GetDlgItem(onFrame ? w.frame : w.pageDialog, row.controlId)) ++found;
  }
  return found;
}

// The frame shows up while its page is still being made: wait until the
// page is shown and no further control appears between two polls.
void AwaitSettledPage(const FrameWindows& w) {
  // No count equals -1, so at least two polls are made. Counts of 3, 9, 9 on a visible page settle
  // at the third poll; after 200 polls the page is taken as it is.
  int before = -1;
  for (int i = 0; i < kCloseWaitPolls; ++i) {
    int now = FoundControls(w);
    if (IsWindowVisible(w.pageDialog) && now == before) return;
    before = now;
    Sleep(kPollMs);
  }
}

// Uses the item as an index, so the table's rows must stand in the order of the item constants.
int32_t ControlId(int32_t item) { return propertyControlTable[item].controlId; }

// The way the library sends its settings: combo boxes by index, Apply with
// the page dialog active, then OK.
void ApplyChoices(const FrameWindows& w, const PageChoices& choices) {
  // SendMessageW returns only when the dialog's thread has handled the message, so both selections
  // are made before Apply is clicked.
  SendMessageW(GetDlgItem(w.pageDialog, ControlId(kGopItem)), CB_SETCURSEL, choices.gopChoice, 0);
  SendMessageW(GetDlgItem(w.pageDialog, ControlId(kBFramesItem)), CB_SETCURSEL, choices.bFrames, 0);
  SetActiveWindow(w.pageDialog);
  SendMessageW(GetDlgItem(w.frame, ControlId(kApplyItem)), BM_CLICK, 0, 0);
  SetActiveWindow(w.pageDialog);
  SendMessageW(GetDlgItem(w.frame, ControlId(kOkItem)), BM_CLICK, 0, 0);
  for (int i = 0; i < kCloseWaitPolls && IsWindow(w.frame); ++i) Sleep(kPollMs);
  // A frame still open after the wait is cancelled; otherwise the modal call would go on and the
  // join after it would never be reached.
  if (IsWindow(w.frame)) PostMessageW(w.frame, WM_COMMAND, IDCANCEL, 0);
}

void DriveFrame(const PageChoices& choices, PageFacts& facts, const std::atomic<bool>& frameClosed) {
  const auto giveUp = std::chrono::steady_clock::now() + kFrameWait;
  FrameWindows found;
  // The flag ends the search early when the modal call returns without a frame having been found,
  // instead of using up the 5 s.
  while (!frameClosed && std::chrono::steady_clock::now() < giveUp) {
    Sleep(kPollMs);
    EnumWindows(FindFrame, reinterpret_cast<LPARAM>(&found));
    if (found.frame) break;
  }
  if (!found.frame) {
    if (!frameClosed) EnumWindows(CancelDialog, 0);
    return;
  }
  InspectFrame(found.frame, found.pageDialog, facts);
  ApplyChoices(found, choices);
}

}  // namespace

void InspectFrame(HWND frame, HWND pageDialog, PageFacts& facts) {
  const FrameWindows windows{frame, pageDialog};
  facts.frameShown = true;
  AwaitSettledPage(windows);
  LookUpControls(windows, facts);
}

void CheckPropertyPage(IBaseFilter* filter, const PageChoices& choices, PageFacts& facts) {
  ComPtr<ISpecifyPropertyPages> specify;
  if (FAILED(filter->QueryInterface(IID_ISpecifyPropertyPages, specify.ReleaseAndGetVoidAddress()))) return;
  CAUUID pages = {};
  if (FAILED(specify->GetPages(&pages))) return;
  // A driver may answer success with a count and no array: no frame to show.
  if (pages.pElems == nullptr && pages.cElems != 0) return;
  facts.checked = true;
  std::atomic<bool> frameClosed{false};
  // The worker holds references to this call's locals and writes the facts, so nothing here may
  // return or touch them before the join.
  std::thread worker([&] { DriveFrame(choices, facts, frameClosed); });
  IUnknown* object = filter;
  OleCreatePropertyFrame(GetActiveWindow(), 0, 0, nullptr, 1, &object, pages.cElems, pages.pElems, 0, 0, nullptr);
  frameClosed = true;
  worker.join();
  // GetPages leaves the array to its caller to free; the frame needs it until the modal call is
  // over.
  CoTaskMemFree(pages.pElems);
}

}  // namespace norvdiag
