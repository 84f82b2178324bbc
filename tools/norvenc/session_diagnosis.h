// Why a session did not open: the checks a user would otherwise make by hand
// (is an encoder filter registered, is the source module there, what did the
// library log).
#pragma once

#include <string>

// Lines that explain a failed NORVInit of a width x height session and say
// what to do, each ending in a line feed.
std::string DiagnoseFailedOpening(int width, int height);

// The text of the last ERROR line in the log file, empty when there is none.
std::string LastLoggedError(const std::wstring& logFile);
