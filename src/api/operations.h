// The five operations stored in the host's EncoderOps table.
#pragma once

#include "norvane.h"

extern "C" {
int32_t NORVInit(void** tokenOut, const EncoderParams* hostParams);
int32_t NORVEncode(void* first, void* second, const uint8_t* buffer, uint32_t bufferLength);
int32_t NORVGetEncodedFrame(void* unused, uint8_t* buffer, uint32_t* length, int32_t* hasHeader);
int32_t NORVGetSPSPPS(void* unused, uint8_t* buffer, uint32_t* length);
int32_t NORVClose();
}
