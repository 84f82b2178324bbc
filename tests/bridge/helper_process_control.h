// The bridge's helper processes as a test reaches them: found as children of
// this process, killed or frozen from outside, as a crash or a hang would.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <vector>

// Ids of the running norvbridge32.exe processes that this process started.
std::vector<DWORD> HelperIds();
// Waits up to timeoutMs for one to run; 0 when none came.
DWORD AwaitHelper(DWORD timeoutMs);
// Terminates it and waits until it has gone.
bool KillProcess(DWORD id);
// Suspends every thread of it.
bool SuspendProcess(DWORD id);
bool ProcessRuns(DWORD id);
// The property frame one of them shows, once the encoder's page is in it;
// null when there is none (yet).
HWND FindHelpersPropertyFrame();
HWND AwaitHelpersPropertyFrame(DWORD timeoutMs);

// Views of a section of `bytes` (rounded up to whole pages) that the process
// has mapped: the frame sections the bridge made, in the host or its helper.
int MappedViewsOfSize(DWORD processId, size_t bytes);
// The 32-bit library in the helper holds its session's frame channel (the
// section named after the helper's process id).
bool HelpersChannelExists(DWORD helperId);
// The frames the helper's library found in their slot already, written
// there by the 64-bit library (contracts/frame_handover.h), read from its
// channel's block for frames of frameSize bytes; -1 when it has none.
long HelpersFramesInPlace(DWORD helperId, int64_t frameSize);
