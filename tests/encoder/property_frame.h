// The filter's property frame, shown the way a host shows it and driven from
// the test's thread: OleCreatePropertyFrame runs modal on a thread of its
// own, and the test finds the frame among this process's windows.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <string>

#include "common/win_handles.h"

class PropertyFrameThread {
 public:
  // Shows the frame of object's property pages on a new thread.
  explicit PropertyFrameThread(IUnknown* object);
  // Closes the frame with Cancel if it is still open, and joins the thread.
  ~PropertyFrameThread();
  PropertyFrameThread(const PropertyFrameThread&) = delete;
  PropertyFrameThread& operator=(const PropertyFrameThread&) = delete;

  // The thread has returned from OleCreatePropertyFrame within the time.
  bool WaitForClose(DWORD timeoutMs);
  HRESULT result() const { return result_; }

 private:
  static DWORD WINAPI Main(void* self);

  IUnknown* object_;
  HRESULT result_ = E_PENDING;
  UniqueHandle thread_;
};

struct PropertyFrameWindows {
  HWND frame = nullptr;
  HWND pageHost = nullptr;    // the frame's child with id 0
  HWND pageDialog = nullptr;  // the page host's child with id 0
};

// Waits for a "#32770" window of this process with a page host and a page
// dialog; *elapsedMs (when given) says how long it took to appear.
PropertyFrameWindows FindPropertyFrame(DWORD timeoutMs, DWORD* elapsedMs = nullptr);

// The class name of a window.
std::wstring ClassOf(HWND window);
