// The process's one session record: the head that Framewell.dll reads in
// place (contracts/session_head.h), then the splitter's members.
#pragma once

#include <cstdint>

#include "session_head.h"
#include "stream/splitter_state.h"

struct EncoderSession : SessionRecordHead, SplitterState {};

// The process-wide record and flags, zero when the library is loaded.
extern EncoderSession encoderSession;
extern int32_t comInitialized;
extern int32_t manualMode;
extern int32_t graphRunning;
