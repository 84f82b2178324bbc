// Loading Framewell.dll. Never through the standard search order, which
// starts with the process's current directory (where norv.cfg is read, and
// where anyone may place a file of that name): only by full path, from the
// folder of the module that holds this code (Norvane.dll, wherever the host
// keeps it), then the application's folder, then the system folder.
#pragma once

#include <windows.h>

// The loaded module, or null when none of the folders holds a loadable one;
// then a level-2 line says whether the file was found and, for the first
// folder that held one, why it did not load.
HMODULE LoadSourceModule();
