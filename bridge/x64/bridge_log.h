// The 64-bit library's log: the 64-bit Pellmark.dll from its own folder,
// writing the same norv.log in the same line format as the helper's 32-bit
// one. Without it the 64-bit library works on, silently.
#pragma once

#include <cstdint>

void BridgeLog(int32_t level, const char* text, int32_t length);
void BridgeLogFormat(int32_t level, const char* format, ...);
