// Carries the session's settings into the encoder filter through its own
// property pages: a worker finds the modal property frame among this
// process's windows and drives its controls while the opening thread waits
// inside the frame.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>

#include "props/property_settings.h"
#include "stream/session_log.h"

struct Session;

// What a worker fills the frame with, for the session it serves: a copy, so
// that a worker left running reads nothing of the session's.
struct FrameSettings {
  PropertySettingsList list;
  int32_t gopSize;
  uint32_t processId;  // the frame is a window of this process
  // The session's lines, kept alive by a worker that outlives the session.
  std::shared_ptr<SessionLogTag> logTag;
};

// The session's settings (DeriveSessionValues and processId, as the opening
// sets them before the graph, and the carried MANUAL).
FrameSettings FrameSettingsOf(const Session& session);

// Starts the worker, shows the encoder filter's frame, and returns once the
// frame has closed (at once when the filter shows none), after a bounded wait
// for the worker; one it left running is the session's leftPropertyWorker.
// A caller outside a single-threaded apartment has the frame shown on a
// thread of the library's own that is in one. False, after the line that
// says why, when a thread cannot be started or enter its apartment.
bool ApplyEncoderProperties(Session& session);

// Waits, a bounded time, for a worker that the opening's join left running.
void JoinLeftPropertyWorker(Session& session);

// Starts a worker for the frame that the thread frameThread shows. It ends
// once it has driven one frame, or soon after stop (which it duplicates) is
// set, and holds a reference on this module until then; it sets driven, when
// given, once it has driven the frame. The thread's handle, or null when it
// could not be started.
HANDLE StartPropertyWorker(const FrameSettings& settings, DWORD frameThread, HANDLE stop, HANDLE driven = nullptr);

// The worker, started by StartPropertyWorker, whose orders it takes over:
// one pass over the top-level windows every millisecond while the frame is
// due, every 10 ms after that. Each message it sends has a bound of its own.
DWORD WINAPI PropertyDialogThread(LPVOID parameter);

// One top-level window of a pass; parameter is the pass's search.
BOOL CALLBACK DrivePropertyDialog(HWND window, LPARAM parameter);
