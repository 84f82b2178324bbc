// What the session's graph has reported through its event queue: the end of
// the stream, and a stream that failed (a filter that gave up on an error).
// Each event can be read from the queue only once, so every reader of the
// queue goes through here, and what was read is remembered for the others.
#pragma once

#include <windows.h>

struct Session;

struct GraphReport {
  bool completed = false;  // EC_COMPLETE, once the host has ended the stream
  HRESULT failure = S_OK;  // the error of the first EC_ERRORABORT and the like; S_OK while none came
};

// Reads whatever the queue holds, without waiting, and answers everything
// reported since the graph was made.
const GraphReport& ReadGraphEvents(Session& session);

// What reads so far have remembered, without asking the queue.
const GraphReport& GraphReported(const Session& session);

// Reads the queue and forgets everything it and earlier reads reported: a
// graph that was stopped runs afresh, and what its last run reported belongs
// to that run alone.
void ForgetGraphEvents(Session& session);

// Waits up to ms for object, reading the queue whenever it fills, and stops
// waiting once the graph has reported a failure, at once for one reported
// already (a failed stream's reader is gone, and the slot may hold a frame
// nobody takes). WAIT_OBJECT_0 when object was signalled or a failure came
// (GraphReported tells which), otherwise what WaitForSingleObject answers.
// When the wait ends, GraphReported holds every failure the graph queued
// before object was set, with no further read.
DWORD WaitForObjectOrGraphFailure(Session& session, HANDLE object, DWORD ms);

// Waits up to ms for the graph to complete its stream or report a failure;
// false when neither came in time (or the graph has no event queue).
bool WaitForGraphEnd(Session& session, DWORD ms);
