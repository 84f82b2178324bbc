/*
 * Runs a body on one Win32 thread at a time and ends it through a shared stop event. Start clears
 * the event and launches ThreadMain, which calls the body; Stop sets the event and waits, so the
 * body must not call Stop itself.
 */
#include "modules/dshow/streaming_thread.h"

#include <objbase.h>

namespace dshow {

StreamingThread::StreamingThread() : stopEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

StreamingThread::~StreamingThread() { Stop(); }

HRESULT StreamingThread::Start(Body* body) {
  if (body == nullptr) return E_POINTER;
  if (!stopEvent_) return E_OUTOFMEMORY;
  if (Running()) return S_FALSE;
  thread_.Reset();
  // Stop leaves the event set; without this reset the next body would see a stop at once.
  ResetEvent(stopEvent_.get());
  body_ = body;
  thread_.Reset(CreateThread(nullptr, 0, &StreamingThread::ThreadMain, this, 0, nullptr));
  return thread_ ? S_OK : HRESULT_FROM_WIN32(GetLastError());
}

void StreamingThread::Stop() {
  if (!thread_) return;
  SetEvent(stopEvent_.get());
  WaitForSingleObject(thread_.get(), INFINITE);
  thread_.Reset();
}

bool StreamingThread::Running() const { return thread_ && WaitForSingleObject(thread_.get(), 0) == WAIT_TIMEOUT; }

DWORD WINAPI StreamingThread::ThreadMain(void* self) {
  auto* thread = static_cast<StreamingThread*>(self);
  HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  thread->body_->RunStream(thread->stopEvent_.get());
  if (SUCCEEDED(com)) CoUninitialize();
  return 0;
}

}  // namespace dshow
