/*
 * Waits for the handles and the thread's message queue together, dispatching what is queued and
 * waiting again until a handle, the timeout or an error ends it.
 */
#include "tools/norvdiag/shell/pumping_wait.h"

namespace norvdiag {

DWORD WaitPumpingMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
  const DWORD deadline = GetTickCount() + timeoutMs;
  for (;;) {
    const DWORD now = GetTickCount();
    // The signed difference survives the tick count's wrap: deadline 0x10 at now 0xFFFFFFF0 leaves
    // 32 ms.
    const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
    const DWORD woke = MsgWaitForMultipleObjects(count, handles, FALSE, left, QS_ALLINPUT);
    if (woke != WAIT_OBJECT_0 + count) return woke;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace norvdiag
