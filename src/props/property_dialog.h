// Carries the session's settings into the encoder filter through its own
// property pages: a worker finds the modal property frame among this
// process's windows and drives its controls while the opening thread waits
// inside the frame.
#pragma once

#include <windows.h>

// Starts the worker, shows the frame, and returns once the frame has closed
// (at once when the filter shows none). 1 when the worker cannot be started.
int ApplyEncoderProperties();

// The worker: one pass over the top-level windows every millisecond while
// the frame is due, every 10 ms after that, until a frame has been driven or
// ApplyEncoderProperties is done with it.
DWORD WINAPI PropertyDialogThread(LPVOID parameter);

// One top-level window of a pass; parameter is the worker's settingsApplied.
BOOL CALLBACK DrivePropertyDialog(HWND window, LPARAM parameter);
