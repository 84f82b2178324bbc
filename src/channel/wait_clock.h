// The encode operation measures its wait for the slot on the local clock.
#pragma once

#include <windows.h>

#include <cstdint>

// Whole milliseconds from before to after; 0 when the clock went back.
int32_t ElapsedMilliseconds(const SYSTEMTIME& before, const SYSTEMTIME& after);
