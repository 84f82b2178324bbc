// The folder a module was loaded from: both sides of the bridge load their
// companions by full path from there, never through the search path.
#pragma once

#include <windows.h>

#include <string>

// With its trailing backslash; empty when the name cannot be had.
std::wstring FolderOfModule(HMODULE module);
// The module that holds this code (the DLL, or the program).
HMODULE ThisModule();
