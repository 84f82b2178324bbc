// Pellmark.dll's fourth export, beside the three the library uses: for a
// reader in the same process (a test, a host showing its log) that wants
// every line logged so far in the file now rather than within the writer's
// flush delay.
#pragma once

#include "pellmark.h"

#ifdef __cplusplus
extern "C" {
#endif

PELLMARK_API void FlushLog(void);

#ifdef __cplusplus
}
#endif
