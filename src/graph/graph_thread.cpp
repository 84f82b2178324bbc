#include "graph/graph_thread.h"

#include <objbase.h>

namespace {

// A thread of the host's single-threaded apartment may own windows that
// other threads send to while it waits.
void WaitAnsweringSentMessages(HANDLE handle) {
  for (;;) {
    if (MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) != WAIT_OBJECT_0 + 1) return;
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
}

HRESULT LastError() { return HRESULT_FROM_WIN32(GetLastError()); }

}  // namespace

HRESULT GraphThread::Start(DWORD apartment) {
  if (running()) Stop();
  work_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!work_) return LastError();
  done_.Reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!done_) return LastError();
  apartment_ = apartment;
  joined_ = E_FAIL;
  call_ = nullptr;
  // The thread holds a reference on the module whose code it runs, so that a
  // host that unloads the library with a session still open leaves it code.
  module_ = nullptr;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&GraphThread::Main),
                          &module_)) {
    return LastError();
  }
  thread_.Reset(CreateThread(nullptr, 0, Main, this, 0, nullptr));
  if (!thread_) {
    const HRESULT failed = LastError();
    FreeLibrary(module_);
    return failed;
  }
  WaitAnsweringSentMessages(done_.get());
  if (FAILED(joined_)) {
    WaitAnsweringSentMessages(thread_.get());
    thread_.Reset();
  }
  return joined_;
}

void GraphThread::Run(void (*call)(void*), void* context) {
  call_ = call;
  context_ = context;
  logTag_ = CurrentLogTag();
  SetEvent(work_.get());
  WaitAnsweringSentMessages(done_.get());
}

void GraphThread::Stop() {
  if (!running()) return;
  call_ = nullptr;
  SetEvent(work_.get());
  WaitAnsweringSentMessages(thread_.get());
  thread_.Reset();
}

DWORD WINAPI GraphThread::Main(LPVOID parameter) {
  auto* self = static_cast<GraphThread*>(parameter);
  const HMODULE module = self->module_;
  self->Serve();
  // The last code of this module the thread runs.
  FreeLibraryAndExitThread(module, 0);
}

void GraphThread::Serve() {
  joined_ = CoInitializeEx(nullptr, apartment_);
  const bool joined = SUCCEEDED(joined_);
  SetEvent(done_.get());
  if (!joined) return;
  const HANDLE work = work_.get();
  for (;;) {
    if (MsgWaitForMultipleObjectsEx(1, &work, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE) == WAIT_OBJECT_0) {
      if (call_ == nullptr) break;
      {
        SessionLogScope scope(logTag_);
        call_(context_);
      }
      SetEvent(done_.get());
      continue;
    }
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  CoUninitialize();
}
