// Why a session did not open: the checks a user would otherwise make by hand
// (is an encoder filter registered, is the source module there, what did the
// library log while it failed).
#pragma once

#include <string>
#include <vector>

// Lines that explain a failed NORVInit of a width x height session and say
// what to do, each ending in a line feed. logged: the ERROR lines the library
// wrote during that NORVInit.
std::string DiagnoseFailedOpening(int width, int height, const std::vector<std::string>& logged);
