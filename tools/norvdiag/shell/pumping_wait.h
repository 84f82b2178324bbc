// Waiting on the tool's main thread, a single-threaded apartment that owns
// windows: messages sent to it meanwhile (by the graph, by OLE, by a
// broadcast) are dispatched, so no other thread blocks on it while it waits.
#pragma once

#include <windows.h>

namespace norvdiag {

// WAIT_OBJECT_0 + i for the first handle set, WAIT_TIMEOUT after timeoutMs.
DWORD WaitPumpingMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs);

}  // namespace norvdiag
