/*
 * minimal_host: the smallest complete host of Norvane.dll, in plain C.
 * Encodes a raw I420 file (frames of w * h * 3 / 2 bytes, no stride) to an
 * H.264 Annex B file with global headers: the SPS and PPS first, then every
 * access unit as the library delivers it.
 *
 *   minimal_host FOLDER WIDTH HEIGHT INPUT.yuv OUTPUT.h264
 *
 * FOLDER holds Norvane.dll, Pellmark.dll and Framewell.dll. Build it in the
 * package's folder, where norvane.h is, with
 *   i686-w64-mingw32-gcc -I. examples/minimal_host.c -o minimal_host.exe
 * A 64-bit host is the same code, built with x86_64-w64-mingw32-gcc and
 * given the package's x64 folder.
 * See host-api.md for every rule this follows.
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvane.h"

static EncoderOps ops;
static uint8_t* frame_buffer;
static uint32_t frame_capacity;

/* Takes every access unit queued now; after the end of the stream that is
   all the rest. 0 on success. */
static int collect(FILE* out) {
  for (;;) {
    uint32_t length = frame_capacity;
    int32_t hasHeader = 0;
    int32_t result = ops.getEncodedFrame(NULL, frame_buffer, &length, &hasHeader);
    if (result == NORV_BUFFER_TOO_SMALL) {
      uint8_t* larger = (uint8_t*)realloc(frame_buffer, length);
      if (larger == NULL) return fprintf(stderr, "out of memory for a %lu-byte frame\n", (unsigned long)length), 1;
      frame_buffer = larger;
      frame_capacity = length;
      continue;
    }
    if (result != NORV_OK) return fprintf(stderr, "NORVGetEncodedFrame answered %d\n", (int)result), 1;
    if (length == 0) return 0; /* nothing queued (now) */
    /* A unit with hasHeader 1 repeats the SPS and PPS; an Annex B file keeps them. */
    if (fwrite(frame_buffer, 1, length, out) != length) return fprintf(stderr, "cannot write the output\n"), 1;
  }
}

/* The length protocol: 0 not known yet, more than the capacity: the size needed. */
static int write_parameter_sets(FILE* out) {
  uint8_t small[64];
  uint32_t length = sizeof small;
  uint8_t* sets = small;
  int failed;
  ops.getSpsPps(NULL, small, &length);
  if (length == 0) return fprintf(stderr, "no SPS and PPS after NORVInit; see norv.log\n"), 1;
  if (length > sizeof small) {
    sets = (uint8_t*)malloc(length);
    if (sets == NULL) return fprintf(stderr, "out of memory\n"), 1;
    ops.getSpsPps(NULL, sets, &length); /* the same sets, now with room */
  }
  failed = fwrite(sets, 1, length, out) != length;
  if (sets != small) free(sets);
  if (failed) fprintf(stderr, "cannot write the output\n");
  return failed;
}

/* Every frame of the input, the end of the stream, the rest of the output. */
static int encode_file(FILE* in, FILE* out, uint32_t frameSize) {
  uint8_t* raw = (uint8_t*)malloc(frameSize);
  int failed = raw == NULL;
  while (!failed && fread(raw, 1, frameSize, in) == frameSize) {
    int32_t result = ops.encode(NULL, NULL, raw, frameSize);
    if (result != NORV_OK) {
      fprintf(stderr, "NORVEncode answered %d; see norv.log\n", (int)result);
      failed = 1;
    } else {
      failed = collect(out);
    }
  }
  free(raw);
  if (ops.encode(NULL, NULL, NULL, 0) != NORV_OK) failed = 1; /* the end of the stream */
  return collect(out) || failed;
}

int main(int argc, char** argv) {
  char path[MAX_PATH];
  HMODULE library;
  NorvCreateEncoderFn createEncoder;
  NorvIsOkFn isOk;
  EncoderParams params;
  void* token = NULL;
  FILE *in, *out;
  int failed;

  if (argc != 6) return fprintf(stderr, "usage: minimal_host FOLDER WIDTH HEIGHT INPUT.yuv OUTPUT.h264\n"), 1;
  /* By full path, so that its companions are found beside it. */
  if (_snprintf(path, sizeof path, "%s\\Norvane.dll", argv[1]) < 0) return fprintf(stderr, "path too long\n"), 1;
  path[sizeof path - 1] = '\0';
  library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == NULL) return fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError()), 2;
  createEncoder = (NorvCreateEncoderFn)(void (*)(void))GetProcAddress(library, "NORVCreateEncoder");
  isOk = (NorvIsOkFn)(void (*)(void))GetProcAddress(library, "NORVIsOK");
  if (createEncoder == NULL || isOk == NULL || createEncoder(&ops) != NORV_OK)
    return fprintf(stderr, "%s is not Norvane.dll\n", path), 2;
  /* 1 also on a machine with the software filter only: a session may open all the same. */
  printf("NORVIsOK: %d\n", (int)isOk());

  memset(&params, 0, sizeof params);
  params.w = atoi(argv[2]);
  params.h = atoi(argv[3]);
  params.time_base_num = 1;
  params.time_base_den = 25;
  params.sample_aspect_ratio_den = 1;
  params.sample_aspect_ratio_num = 1;
  params.bit_rate = 2000000; /* nonzero, or there are no global headers */
  params.bit_rate_tolerance = 4000000;
  params.gop_size = 12;
  params.Flags = NORV_FLAG_GLOBAL_HEADER;

  in = fopen(argv[4], "rb");
  out = fopen(argv[5], "wb");
  if (in == NULL || out == NULL) return fprintf(stderr, "cannot open the input or the output\n"), 5;
  if (ops.init(&token, &params) != NORV_OK) {
    fprintf(stderr, "NORVInit failed; norv.log says why\n");
    ops.close(); /* a failed opening is released by close */
    return 3;
  }
  /* A first buffer of a raw frame's size; collect() grows it when a unit is larger. */
  frame_capacity = (uint32_t)params.w * (uint32_t)params.h * 3 / 2;
  frame_buffer = (uint8_t*)malloc(frame_capacity);
  if (frame_buffer == NULL) frame_capacity = 0;
  failed = write_parameter_sets(out) || encode_file(in, out, (uint32_t)params.w * (uint32_t)params.h * 3 / 2);
  if (ops.close() != NORV_OK) {
    fprintf(stderr, "NORVClose failed; see norv.log\n");
    failed = 1;
  }
  if (fclose(out) != 0) failed = 1;
  fclose(in);
  free(frame_buffer);
  FreeLibrary(library);
  return failed ? 4 : 0;
}
