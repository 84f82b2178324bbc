// The end of the stream the host asked for: the graph has a bounded time to
// let out what the encoder still holds. The collection that drains the queue
// and the close both give it that time, once per stream.
#pragma once

#include <windows.h>

struct Session;

constexpr DWORD kEndOfStreamBoundMs = 2000;

// Waits, the first time it is called after the host ended the stream, until
// the graph completes the stream or reports a failure, at most
// kEndOfStreamBoundMs. No wait for a graph that is stopped or a stream that
// stalled. When the bound runs out the stream is failed: the frames that
// have not come out by then are lost. Call it without queueLock.
void AwaitEndOfStream(Session& session);

// Once the host has ended the stream and the queue has run dry: lets the
// graph finish (AwaitEndOfStream), stops it, and queues the frame the
// splitter still holds, which no later buffer would complete. A failed
// stream's splitter gets no more buffers either: its last frame is queued as
// soon as the queue has run dry. Takes queueLock, not while waiting or stopping.
void FinishStreamWhenDrained(Session& session);
