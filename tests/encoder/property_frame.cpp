/*
 * Runs a modal property frame on a second thread while the caller finds its windows and drives
 * them by messages. The constructor starts Main, which blocks inside OleCreatePropertyFrame until
 * the frame closes. FindPropertyFrame polls from the caller's side, and the destructor uses the
 * same search to cancel a frame left open before it joins.
 */
#include "tests/encoder/property_frame.h"

#include <dshow.h>
#include <olectl.h>

#include <string>

#include "common/com_ptr.h"

// The thread starts while the members are still being initialised, so object_ and result_ must
// stay declared ahead of thread_; otherwise E_PENDING could overwrite Main's result.
PropertyFrameThread::PropertyFrameThread(IUnknown* object)
    : object_(object), thread_(CreateThread(nullptr, 0, &PropertyFrameThread::Main, this, 0, nullptr)) {}

PropertyFrameThread::~PropertyFrameThread() {
  if (!thread_) return;
  if (!WaitForClose(0)) {
    PropertyFrameWindows open = FindPropertyFrame(0);
    if (open.frame != nullptr) SendMessageW(GetDlgItem(open.frame, IDCANCEL), BM_CLICK, 0, 0);
  }
  WaitForSingleObject(thread_.get(), INFINITE);
}

bool PropertyFrameThread::WaitForClose(DWORD timeoutMs) {
  return thread_ && WaitForSingleObject(thread_.get(), timeoutMs) == WAIT_OBJECT_0;
}

DWORD WINAPI PropertyFrameThread::Main(void* self) {
  auto* me = static_cast<PropertyFrameThread*>(self);
  HRESULT com = CoInitialize(nullptr);
  ComPtr<ISpecifyPropertyPages> pages;
  me->result_ = me->object_->QueryInterface(IID_ISpecifyPropertyPages, pages.ReleaseAndGetVoidAddress());
  CAUUID ids{0, nullptr};
  if (SUCCEEDED(me->result_)) me->result_ = pages->GetPages(&ids);
  if (SUCCEEDED(me->result_)) {
    IUnknown* objects[] = {me->object_};
    me->result_ = OleCreatePropertyFrame(nullptr, 0, 0, nullptr, 1, objects, ids.cElems, ids.pElems, 0, 0, nullptr);
    CoTaskMemFree(ids.pElems);
  }
  // Released first, as the interface must not outlive COM on this thread.
  pages.Reset();
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

namespace {

BOOL CALLBACK TakeFrame(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || ClassOf(window) != L"#32770") return TRUE;
  PropertyFrameWindows candidate;
  candidate.frame = window;
  candidate.pageHost = GetDlgItem(window, 0);
  candidate.pageDialog = candidate.pageHost != nullptr ? GetDlgItem(candidate.pageHost, 0) : nullptr;
  // Other dialogs of the process share this window class, so the search goes on until one has both
  // nested children.
  if (candidate.pageDialog == nullptr) return TRUE;
  *reinterpret_cast<PropertyFrameWindows*>(found) = candidate;
  return FALSE;
}

}  // namespace

PropertyFrameWindows FindPropertyFrame(DWORD timeoutMs, DWORD* elapsedMs) {
  const DWORD start = GetTickCount();
  PropertyFrameWindows found;
  for (;;) {
    EnumWindows(TakeFrame, reinterpret_cast<LPARAM>(&found));
    // Unsigned subtraction stays right when the tick count wraps. With a timeout of 0 the windows
    // are still searched once.
    const DWORD elapsed = GetTickCount() - start;
    if (found.frame != nullptr || elapsed >= timeoutMs) {
      if (elapsedMs != nullptr) *elapsedMs = elapsed;
      return found;
    }
    Sleep(2);
  }
}
