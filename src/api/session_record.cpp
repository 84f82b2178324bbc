#include "api/session_record.h"

#include "api/graph_handles.h"

EncoderSession encoderSession;
GraphHandles graphHandles;
int32_t comInitialized = 0;
int32_t manualMode = 0;
int32_t graphRunning = 0;
