// The host's current directory and environment, applied to the helper before
// the calls that read them (norv.cfg, norv.log, the filters' settings); the
// variables Windows sets by a process's width keep the helper's values, and
// the directory is the host's own folder, not its WoW64 twin
// (unredirected_folder.h).
#pragma once

#include <cstdint>

// text: the directory, a NUL, then an environment block (NUL-separated,
// ending in an empty string); units: how many of them are used.
void ApplyHostEnvironment(const uint16_t* text, uint32_t units);
