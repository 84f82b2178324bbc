/*
 * Runs a timer thread beside a scope that may block. The destructor signals the event and joins;
 * if the time runs out first, the thread reports which dialogs of this process exist, posts a
 * cancel to one and, after a further grace period, ends the process.
 */
#include "tests/props/frame_watchdog.h"

#include <cstdio>

namespace {

constexpr DWORD kGraceMs = 10000;

bool IsDialogOfThisProcess(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  if (pid != GetCurrentProcessId()) return false;
  wchar_t name[32];
  return GetClassNameW(window, name, 32) != 0 && lstrcmpW(name, L"#32770") == 0;
}

BOOL CALLBACK TakeFrame(HWND window, LPARAM found) {
  if (!IsDialogOfThisProcess(window)) return TRUE;
  // Id 0 is looked up twice: window to host, host to page. TRUE moves the enumeration on, FALSE
  // ends it at the first match.
  HWND host = GetDlgItem(window, 0);
  if (host == nullptr || GetDlgItem(host, 0) == nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

BOOL CALLBACK TakeDialog(HWND window, LPARAM found) {
  if (!IsDialogOfThisProcess(window)) return TRUE;
  *reinterpret_cast<HWND*>(found) = window;
  return FALSE;
}

}  // namespace

HWND FindFrameOfThisProcess() {
  HWND found = nullptr;
  EnumWindows(TakeFrame, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND FindDialogOfThisProcess() {
  HWND found = nullptr;
  EnumWindows(TakeDialog, reinterpret_cast<LPARAM>(&found));
  return found;
}

FrameWatchdog::FrameWatchdog(DWORD ms) : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  HANDLE done = done_.get();
  thread_ = std::thread([this, done, ms] {
    if (WaitForSingleObject(done, ms) == WAIT_OBJECT_0) return;
    fired_ = true;
    HWND frame = FindFrameOfThisProcess();
    HWND dialog = FindDialogOfThisProcess();
    std::fprintf(stderr, "watchdog: still inside after %lu ms; %s\n", static_cast<unsigned long>(ms),
                 frame != nullptr    ? "a frame with its page dialog is open and was not closed"
                 : dialog != nullptr ? "a dialog without the page dialog is open"
                                     : "no dialog of this process exists");
    std::fflush(stderr);
    // Posted, not sent, so a thread that has stopped answering cannot block the watchdog too. The
    // full frame is preferred.
    if (HWND target = frame != nullptr ? frame : dialog) PostMessageW(target, WM_COMMAND, IDCANCEL, 0);
    if (WaitForSingleObject(done, kGraceMs) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "watchdog: Cancel did not end it either; ending the process\n");
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), 99);
  });
}

FrameWatchdog::~FrameWatchdog() {
  // Signal before join, or leaving the scope would wait for the time-out.
  SetEvent(done_.get());
  thread_.join();
}
