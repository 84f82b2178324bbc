/*
 * Runs the call on a detached thread and waits for an event that the thread sets last.
 */
#include "tools/norvdiag/shell/bounded_call.h"

#include <windows.h>
#include <objbase.h>

#include <memory>
#include <thread>

#include "common/win_handles.h"
#include "tools/norvdiag/shell/pumping_wait.h"

namespace norvdiag {

bool ReturnsWithin(int seconds, std::function<void()> call, bool singleThreaded) {
  // Shared with the thread, which may outlive this wait.
  auto returned = std::make_shared<UniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // False here means the call was never started.
  if (!*returned) return false;
  std::thread([call = std::move(call), returned, singleThreaded] {
    const HRESULT com = CoInitializeEx(nullptr, singleThreaded ? COINIT_APARTMENTTHREADED : COINIT_MULTITHREADED);
    call();
    // Only a successful CoInitializeEx may be balanced. This comes before the event, so COM's
    // teardown counts toward the bound too.
    if (SUCCEEDED(com)) CoUninitialize();
    SetEvent(returned->get());
  }).detach();
  const HANDLE wait = returned->get();
  return WaitPumpingMessages(1, &wait, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0;
}

}  // namespace norvdiag
