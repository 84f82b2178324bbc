/*
 * Builds hidden windows with real combo boxes, buttons, sliders and check boxes, and notes each
 * driving message that reaches them before passing it on. A DecoyFrame creates its windows level
 * by level, and Watch hooks Record into them with the object's address, so the object must outlive
 * its windows. DecoyThread runs such a frame on its own thread: one event reports that
 * construction is over, the other asks for the end, and the results are copied out before the
 * frame is destroyed.
 */
#include "tests/props/decoy_windows.h"

#include <commctrl.h>

#include <algorithm>
#include <cwchar>

namespace {

// The page controls by kind, and the frame's OK and Apply buttons.
constexpr int kComboIds[] = {1011, 1012, 1013, 1014, 1015};
constexpr int kButtonIds[] = {1100, 1101, 1102};
constexpr int kSliderIds[] = {1103, 1104, 1105};
constexpr int kCheckIds[] = {1098, 1099, 1106, 1107, 1108, 1109, 1110, 1111};
constexpr int kFrameButtonIds[] = {IDOK, 12321};
// Entries read "0" to "19" and the lists are unsorted, so index i shows the text i; selecting 19
// works, while 20 answers CB_ERR and leaves no selection.
constexpr int kComboEntries = 20;

constexpr wchar_t kOtherClass[] = L"NorvDecoyFrame";

void RegisterOtherClass() {
  static bool registered = false;
  if (registered) return;
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kOtherClass;
  registered = RegisterClassW(&wc) != 0;
}

bool IsComboId(int id) { return std::find(std::begin(kComboIds), std::end(kComboIds), id) != std::end(kComboIds); }
bool IsSliderId(int id) { return std::find(std::begin(kSliderIds), std::end(kSliderIds), id) != std::end(kSliderIds); }
bool IsCheckId(int id) { return std::find(std::begin(kCheckIds), std::end(kCheckIds), id) != std::end(kCheckIds); }

}  // namespace

bool IsDrivingMessage(UINT message) {
  return message == CB_SETCURSEL || message == BM_CLICK || message == TBM_SETPOS || message == BM_SETCHECK;
}

HWND CreateEmptyDialog(HWND parent) {
  // DLGTEMPLATE, then empty menu, class and title arrays; DWORD aligned.
  alignas(DWORD) WORD buffer[32] = {};
  auto* tmpl = reinterpret_cast<DLGTEMPLATE*>(buffer);
  tmpl->style = parent ? (WS_CHILD | WS_VISIBLE | DS_CONTROL) : (WS_POPUP | WS_CAPTION | WS_SYSMENU);
  // No items, and the zeroed words after the header stand for the three empty arrays: 18 bytes of
  // header are 9 words, plus 3 makes 12 of the 32.
  tmpl->cdit = 0;
  tmpl->cx = 200;
  tmpl->cy = 150;
  return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tmpl, parent, nullptr, 0);
}

namespace {
void DispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}
}  // namespace

void PumpMessages(DWORD ms) {
  const DWORD start = GetTickCount();
  // Unsigned subtraction survives the wrap of the tick count: from 0xFFFFFFF0 to 0x10 is 32 ms.
  // After an early wake only the rest is waited for: 20 ms into 50, at most 30.
  for (DWORD elapsed = 0; elapsed < ms; elapsed = GetTickCount() - start) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms - elapsed, QS_ALLINPUT);
    DispatchPending();
  }
}

const wchar_t* DecoyFrame::OtherClassName() {
  RegisterOtherClass();
  return kOtherClass;
}

DecoyFrame::DecoyFrame(const wchar_t* className, Shape shape, std::vector<int> missingIds)
    : missing_(std::move(missingIds)) {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  if (lstrcmpW(className, L"#32770") == 0) {
    frame_ = CreateEmptyDialog(nullptr);
  } else {
    RegisterOtherClass();
    frame_ = CreateWindowExW(0, className, L"decoy", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr,
                             GetModuleHandleW(nullptr), nullptr);
  }
  if (frame_ == nullptr) return;
  Watch(frame_, kOnFrame);
  for (int id : kFrameButtonIds) AddControl(frame_, kOnFrame, L"BUTTON", BS_PUSHBUTTON, id);
  if (shape == Shape::PlainDialog) {
    AddPageControls(frame_, kOnFrame);
    return;
  }
  pageHost_ = CreateEmptyDialog(frame_);
  Watch(pageHost_, kOnPageHost);
  AddPageControls(pageHost_, kOnPageHost);
  if (shape == Shape::FullFrame) CompletePageDialog();
}

DecoyFrame::~DecoyFrame() {
  // Takes the child windows along. Record still runs meanwhile, which works because the members
  // outlive this body.
  if (frame_ != nullptr) DestroyWindow(frame_);
}

// Needs a page host: after PlainDialog pageHost_ is null, and a null parent would yield a separate
// top-level dialog.
void DecoyFrame::CompletePageDialog() {
  HWND page = CreateEmptyDialog(pageHost_);
  Watch(page, kOnPageDialog);
  AddPageControls(page, kOnPageDialog);
}

void DecoyFrame::AddControl(HWND parent, int level, const wchar_t* className, DWORD style, int id) {
  HWND control = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 60, 20, parent,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (control == nullptr) return;
  if (IsComboId(id)) {
    for (int i = 0; i < kComboEntries; ++i) {
      wchar_t text[8];
      std::swprintf(text, 8, L"%d", i);
      SendMessageW(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
  } else if (IsSliderId(id)) {
    // Range before position, as a trackbar keeps its position inside the range. The control is not
    // watched yet, so this TBM_SETPOS does not appear in received().
    SendMessageW(control, TBM_SETRANGEMIN, FALSE, -16);
    SendMessageW(control, TBM_SETRANGEMAX, FALSE, 12484);
    SendMessageW(control, TBM_SETPOS, TRUE, kDecoyStartPosition);
  }
  controls_.push_back(Watch(control, level));
}

void DecoyFrame::AddPageControls(HWND parent, int level) {
  auto wanted = [this](int id) { return std::find(missing_.begin(), missing_.end(), id) == missing_.end(); };
  for (int id : kComboIds) {
    if (wanted(id)) AddControl(parent, level, L"COMBOBOX", CBS_DROPDOWNLIST, id);
  }
  for (int id : kButtonIds) {
    if (wanted(id)) AddControl(parent, level, L"BUTTON", BS_PUSHBUTTON, id);
  }
  for (int id : kSliderIds) {
    if (wanted(id)) AddControl(parent, level, TRACKBAR_CLASSW, TBS_HORZ, id);
  }
  for (int id : kCheckIds) {
    if (wanted(id)) AddControl(parent, level, L"BUTTON", BS_AUTOCHECKBOX, id);
  }
}

// The level doubles as the subclass id, which Record gets back and needs again to remove itself.
HWND DecoyFrame::Watch(HWND window, int level) {
  SetWindowSubclass(window, Record, static_cast<UINT_PTR>(level), reinterpret_cast<DWORD_PTR>(this));
  return window;
}

LRESULT CALLBACK DecoyFrame::Record(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR level,
                                    DWORD_PTR self) {
  if (IsDrivingMessage(message)) {
    reinterpret_cast<DecoyFrame*>(self)->received_.push_back(
        DrivenMessage{GetDlgCtrlID(window), static_cast<int>(level), message, wParam, lParam});
  }
  // WM_NCDESTROY is the last message a window gets, so the hook comes off here; the message itself
  // still goes down the chain.
  if (message == WM_NCDESTROY) RemoveWindowSubclass(window, Record, level);
  return DefSubclassProc(window, message, wParam, lParam);
}

// Compares state, not history: a control driven and put back counts as untouched, and push buttons
// are skipped. The queries are not driving messages and so add no records.
bool DecoyFrame::ControlsUntouched() const {
  for (HWND control : controls_) {
    const int id = GetDlgCtrlID(control);
    if (IsComboId(id) && SendMessageW(control, CB_GETCURSEL, 0, 0) != CB_ERR) return false;
    if (IsCheckId(id) && SendMessageW(control, BM_GETCHECK, 0, 0) != BST_UNCHECKED) return false;
    if (IsSliderId(id) && SendMessageW(control, TBM_GETPOS, 0, 0) != kDecoyStartPosition) return false;
  }
  return true;
}

DecoyThread::DecoyThread(DecoyFrame::Shape shape, bool pumping)
    : shape_(shape),
      pumping_(pumping),
      ready_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  // Started in the body, when every member Main uses through this already has its initial value.
  thread_.Reset(CreateThread(nullptr, 0, Main, this, 0, &threadId_));
  if (thread_) WaitForSingleObject(ready_.get(), 10000);
}

DecoyThread::~DecoyThread() { Finish(); }

// The thread uses this object to its end, so the wait has no bound: a decoy
// that never ends holds the test until its time-out rather than crash it.
void DecoyThread::Finish() {
  if (!thread_) return;
  SetEvent(done_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.Reset();
}

DWORD WINAPI DecoyThread::Main(void* self) {
  auto* t = static_cast<DecoyThread*>(self);
  {
    // The inner block destroys the frame on the thread that created it, as DestroyWindow requires,
    // and before the thread ends.
    DecoyFrame frame(L"#32770", t->shape_);
    t->created_ = frame.created();
    // Signalled even if creation failed, so that the constructor does not sit out its 10 seconds;
    // created_ is written first.
    SetEvent(t->ready_.get());
    HANDLE handles[] = {t->done_.get()};
    if (t->pumping_) {
      while (MsgWaitForMultipleObjects(1, handles, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) DispatchPending();
    } else {
      WaitForSingleObject(t->done_.get(), INFINITE);
    }
    // What was sent while it did not answer is handled now, before the count.
    PumpMessages(50);
    t->received_ = frame.received().size();
    t->untouched_ = frame.ControlsUntouched();
  }
  return 0;
}
