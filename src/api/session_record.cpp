#include "api/session_record.h"

#include "api/graph_handles.h"

EncoderSession encoderSession;
GraphHandles graphHandles;
int32_t comInitialized = 0;
int32_t manualMode = 0;
int32_t graphRunning = 0;

namespace {
// queueLock is ready from load to unload: every routine may take it, whether
// or not a session was ever opened, and no opening initialises it again while
// the streaming thread of an earlier one might hold it.
struct QueueLockLifetime {
  QueueLockLifetime() { InitializeCriticalSection(&encoderSession.queueLock); }
  ~QueueLockLifetime() { DeleteCriticalSection(&encoderSession.queueLock); }
} queueLockLifetime;
}  // namespace
