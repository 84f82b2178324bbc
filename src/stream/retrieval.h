// Retrieval's process-wide state and the routines the session's other parts
// share with it. NORVGetEncodedFrame and NORVGetSPSPPS are in api/operations.h.
#pragma once

#include <cstdint>

struct EncoderSession;

// 1 until the first NORVGetSPSPPS that copies the parameter sets; never 1 again
// while the library stays loaded.
extern int32_t discardWarmupFrames;

// The warm-up discard of NORVGetSPSPPS: the first call that copies the
// parameter sets releases the queued frames when the session's settings asked
// for the warm-up, and clears discardWarmupFrames either way. queueLock held.
void DiscardWarmupFramesOnce(EncoderSession& session);

// False until a session opening has initialised queueLock: nothing can have
// been queued then, and the lock must not be entered.
bool QueueLockReady();
