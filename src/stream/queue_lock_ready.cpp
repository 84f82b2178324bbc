#include "api/session_record.h"
#include "stream/retrieval.h"

// The record is zero at load; InitializeCriticalSection always sets DebugInfo
// (a record, or -1 where the system keeps none), and the lock is never deleted.
bool QueueLockReady() { return encoderSession.queueLock.DebugInfo != nullptr; }
