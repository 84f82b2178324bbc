// The host's view of Norvane.dll: the settings record, the operation table and
// the two exports. Every entry point is a plain cdecl function, so a host may
// pass more arguments than an operation reads.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The host's codec settings: eleven int32 fields, 44 bytes, in this order.
typedef struct EncoderParams {
  int32_t w;
  int32_t h;
  int32_t time_base_num;
  int32_t time_base_den;
  int32_t sample_aspect_ratio_den;
  int32_t sample_aspect_ratio_num;
  int32_t bit_rate;
  int32_t bit_rate_tolerance;
  int32_t max_b_frames;
  int32_t gop_size;
  int32_t Flags;
} EncoderParams;

// Flags bit: the host wants the parameter sets out of band (NORVGetSPSPPS).
#define NORV_FLAG_GLOBAL_HEADER 0x00400000

// The int32 results of the exports and the operations.
#define NORV_OK 0               /* done; for NORVGetEncodedFrame also "no frame queued" (length 0) */
#define NORV_FAILED 1           /* the call failed */
#define NORV_BUFFER_TOO_SMALL 2 /* NORVGetEncodedFrame: the length now holds the size needed */
#define NORV_FRAME_REFUSED 3    /* NORVEncode: a frame too large, or one after the end of the stream */

typedef int32_t (*NorvInitFn)(void** tokenOut, const EncoderParams* hostParams);
typedef int32_t (*NorvEncodeFn)(void* first, void* second, const uint8_t* buffer, uint32_t bufferLength);
// hasHeader 1: the frame carries SPS/PPS units after its delimiter. It is no
// key-frame flag: an encoder may repeat its sets before a non-IDR I picture.
typedef int32_t (*NorvGetEncodedFrameFn)(void* unused, uint8_t* buffer, uint32_t* length, int32_t* hasHeader);
typedef int32_t (*NorvGetSpsPpsFn)(void* unused, uint8_t* buffer, uint32_t* length);
typedef int32_t (*NorvCloseFn)(void);

// The table of five operations that the host allocates and NORVCreateEncoder fills.
typedef struct EncoderOps {
  NorvInitFn init;
  NorvEncodeFn encode;
  NorvGetEncodedFrameFn getEncodedFrame;
  NorvGetSpsPpsFn getSpsPps;
  NorvCloseFn close;
} EncoderOps;

typedef int32_t (*NorvCreateEncoderFn)(EncoderOps* ops);
typedef int32_t (*NorvIsOkFn)(void);

#if !defined(_WIN32)
#define NORV_EXPORT
#elif defined(NORVANE_BUILD)
#define NORV_EXPORT __declspec(dllexport)
#else
#define NORV_EXPORT __declspec(dllimport)
#endif

NORV_EXPORT int32_t NORVCreateEncoder(EncoderOps* ops);
NORV_EXPORT int32_t NORVIsOK(void);

#ifdef __cplusplus
}
#endif
