// What the logging module Pellmark.dll offers. Plain cdecl functions, imported
// by name; every module of the project logs through these three.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32) && !defined(PELLMARK_BUILD)
#define PELLMARK_API __declspec(dllimport)
#elif defined(_WIN32)
#define PELLMARK_API __declspec(dllexport)
#else
#define PELLMARK_API
#endif

// Log levels and thresholds.
enum { kLogVerbose = 0, kLogDebug = 1, kLogError = 2 };

// Names the file that the following messages go to.
PELLMARK_API void SetLogfile(const char* fileName);
// Messages below this threshold are not written.
PELLMARK_API void SetLogLevel(int32_t level);
// Writes message up to its first NUL and never past messageLength bytes.
PELLMARK_API void Log(int32_t level, const char* message, int32_t messageLength);

#ifdef __cplusplus
}
#endif
