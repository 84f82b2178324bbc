// The bridge's helper processes as a test reaches them: found as children of
// this process, killed or frozen from outside, as a crash or a hang would.
#pragma once

#include <windows.h>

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
