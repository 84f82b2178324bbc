// Where a module was loaded from. The library, both sides of the bridge and
// the tools load their companions by full path from there, never through the
// search path.
#pragma once

#include <windows.h>

#include <string>

// The module's full file name; empty when it cannot be had.
std::wstring ModuleFileName(HMODULE module);
// Its folder, with the trailing backslash; empty when the name cannot be had.
std::wstring FolderOfModule(HMODULE module);
// The module that holds this code (the DLL, or the program).
HMODULE ThisModule();
