/*
 * recorder: two recordings at once through Norvane.dll's second interface,
 * in plain C. Each one encodes its own raw I420 file (frames of
 * w * h * 3 / 2 bytes, no stride) to its own H.264 Annex B file, in a
 * session of its own; on one thread, one session collects while the other
 * encodes. Every answer is handled as the reference says (host-api.md,
 * "The second interface"):
 *
 *   NORV_AGAIN             encode: the queue is full, the frame was not
 *                          taken: collect, then hand the same frame over
 *                          again. receive: nothing yet.
 *   NORV_BUFFER_TOO_SMALL  receive: grow the buffer to facts.length.
 *   NORV_LOST              frames were lost: the session facts say how
 *                          many and why; this recording stops.
 *   NORV_END_OF_STREAM     receive: every unit has been delivered.
 *   NORV_FAILED and the rest: this recording stops; the other goes on.
 *
 *   recorder FOLDER W1xH1 IN1.yuv OUT1.h264 W2xH2 IN2.yuv OUT2.h264
 *
 * FOLDER holds Norvane.dll, Pellmark.dll and Framewell.dll (a 64-bit build
 * of this file takes the package's x64 folder). Build it in the package's
 * folder, where norvane.h is, with
 *   i686-w64-mingw32-gcc -std=c99 -I. examples/recorder.c -o recorder.exe
 */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "norvane.h"

/* How long a recording may go without a frame taken or a unit delivered. */
#define STALL_MS 10000

static EncoderOps2 ops;

typedef struct Recording {
  const char* name;
  NorvSession* session;
  FILE* in;
  FILE* out;
  uint32_t frameSize;
  uint8_t* frame;
  int haveFrame;  /* read and not yet taken by encode */
  int inputEnded; /* the end of the stream is handed over */
  int done;       /* every unit delivered, or the recording stopped */
  int failed;
  int64_t nextTime; /* the host's time of the next picture: its number */
  uint8_t* unit;
  uint32_t unitCapacity;
  unsigned long framesIn, framesOut, keyFrames;
  DWORD lastProgress;
} Recording;

/* Stops the recording, saying why with the session's own facts. */
static void stop(Recording* r, const char* call, int32_t answer) {
  NorvSessionFacts facts;
  memset(&facts, 0, sizeof facts);
  facts.size = sizeof facts;
  if (ops.getSessionFacts(r->session, &facts) != NORV_OK) facts.lastError[0] = '\0';
  facts.lastError[sizeof facts.lastError - 1] = '\0';
  fprintf(stderr, "%s: %s answered %d", r->name, call, (int)answer);
  if (answer == NORV_LOST) fprintf(stderr, ", %lu frames lost", (unsigned long)facts.framesLost);
  fprintf(stderr, ": %s\n", facts.lastError[0] ? facts.lastError : "see norv.log");
  r->failed = 1;
  r->done = 1;
}

static int open_recording(Recording* r, const char* name, const char* size, const char* in, const char* out) {
  EncoderParams params;
  NorvOpenOptions options;
  int32_t answer;
  int w = 0, h = 0;
  memset(r, 0, sizeof *r);
  r->name = name;
  if (sscanf(size, "%dx%d", &w, &h) != 2 || w <= 0 || h <= 0)
    return fprintf(stderr, "%s: bad size %s\n", name, size), 1;
  memset(&params, 0, sizeof params);
  params.w = w;
  params.h = h;
  params.time_base_num = 1;
  params.time_base_den = 25;
  params.sample_aspect_ratio_den = 1;
  params.sample_aspect_ratio_num = 1;
  params.bit_rate = 2000000;
  params.bit_rate_tolerance = 4000000;
  params.gop_size = 12;
  params.max_b_frames = 2;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.inputFormat = NORV_FORMAT_I420;
  options.frameDuration = 1; /* the host counts pictures */

  r->frameSize = (uint32_t)w * (uint32_t)h * 3 / 2;
  r->frame = (uint8_t*)malloc(r->frameSize);
  r->unitCapacity = r->frameSize; /* grown when a unit is larger */
  r->unit = (uint8_t*)malloc(r->unitCapacity);
  r->in = fopen(in, "rb");
  r->out = fopen(out, "wb");
  if (r->frame == NULL || r->unit == NULL) return fprintf(stderr, "%s: out of memory\n", name), 1;
  if (r->in == NULL || r->out == NULL) return fprintf(stderr, "%s: cannot open %s or %s\n", name, in, out), 1;
  answer = ops.open(&r->session, &params, &options);
  if (answer != NORV_OK) {
    /* Nothing to close: a session that did not open does not exist. */
    r->session = NULL;
    return fprintf(stderr, "%s: open answered %d; norv.log says why\n", name, (int)answer), 1;
  }
  r->lastProgress = GetTickCount();
  return 0;
}

/* Hands the next frame over, or the end of the stream after the last. */
static void feed(Recording* r) {
  int32_t answer;
  if (r->done || r->inputEnded) return;
  if (!r->haveFrame) {
    if (fread(r->frame, 1, r->frameSize, r->in) == r->frameSize) {
      r->haveFrame = 1;
    } else {
      answer = ops.encode(r->session, NULL, 0, r->nextTime);
      if (answer != NORV_OK) {
        stop(r, "encode (the end)", answer);
        return;
      }
      r->inputEnded = 1;
      return;
    }
  }
  answer = ops.encode(r->session, r->frame, r->frameSize, r->nextTime);
  if (answer == NORV_AGAIN) return; /* the same frame again, after collecting */
  if (answer != NORV_OK) {
    stop(r, "encode", answer);
    return;
  }
  r->haveFrame = 0;
  ++r->nextTime;
  ++r->framesIn;
  r->lastProgress = GetTickCount();
}

/* Takes every access unit ready now, in decoding order. */
static void collect(Recording* r) {
  while (!r->done) {
    NorvFrameFacts facts;
    int32_t answer;
    memset(&facts, 0, sizeof facts);
    facts.size = sizeof facts;
    answer = ops.receive(r->session, r->unit, r->unitCapacity, &facts);
    if (answer == NORV_AGAIN) return;
    if (answer == NORV_END_OF_STREAM) {
      r->done = 1;
      return;
    }
    if (answer == NORV_BUFFER_TOO_SMALL && facts.length > r->unitCapacity) {
      uint8_t* larger = (uint8_t*)realloc(r->unit, facts.length);
      if (larger == NULL) {
        stop(r, "receive (no memory for a larger unit)", answer);
        return;
      }
      r->unit = larger;
      r->unitCapacity = facts.length;
      continue;
    }
    if (answer != NORV_OK) {
      stop(r, "receive", answer);
      return;
    }
    /* Annex B keeps every unit as it comes: the IDRs carry their sets. */
    if (fwrite(r->unit, 1, facts.length, r->out) != facts.length) {
      fprintf(stderr, "%s: cannot write the output\n", r->name);
      r->failed = 1;
      r->done = 1;
      return;
    }
    ++r->framesOut;
    if (facts.flags & NORV_FRAME_KEY) ++r->keyFrames;
    r->lastProgress = GetTickCount();
  }
}

/* Closes the session and says what it made; 0 when the recording is whole. */
static int finish(Recording* r) {
  NorvSessionFacts facts;
  int32_t answer = NORV_OK;
  int tries;
  if (r->session != NULL) {
    memset(&facts, 0, sizeof facts);
    facts.size = sizeof facts;
    if (ops.getSessionFacts(r->session, &facts) == NORV_OK)
      printf("%s: %lu frames in, %lu out, %lu key frames; profile %d, level %d, %dx%d, reorder delay %d\n", r->name,
             r->framesIn, r->framesOut, r->keyFrames, (int)facts.profile, (int)facts.level, (int)facts.width,
             (int)facts.height, (int)facts.reorderDelay);
    /* FAILED: the graph did not stop and the session stays open: again. */
    for (tries = 0; tries < 3; ++tries) {
      answer = ops.close(r->session);
      if (answer != NORV_FAILED) break;
    }
    if (answer == NORV_LOST) fprintf(stderr, "%s: close answered NORV_LOST: frames were lost (closed)\n", r->name);
    if (answer == NORV_FAILED) fprintf(stderr, "%s: close answered NORV_FAILED three times\n", r->name);
    if (answer != NORV_OK) r->failed = 1;
  }
  if (r->out != NULL && fclose(r->out) != 0) r->failed = 1;
  if (r->in != NULL) fclose(r->in);
  free(r->frame);
  free(r->unit);
  return r->failed;
}

int main(int argc, char** argv) {
  char path[MAX_PATH];
  HMODULE library;
  NorvCreateEncoder2Fn createEncoder2;
  Recording a, b;
  int failed;

  if (argc != 8) return fprintf(stderr, "usage: recorder FOLDER W1xH1 IN1.yuv OUT1.h264 W2xH2 IN2.yuv OUT2.h264\n"), 1;
  /* By full path, so that its companions are found beside it. */
  if (_snprintf(path, sizeof path, "%s\\Norvane.dll", argv[1]) < 0) return fprintf(stderr, "path too long\n"), 1;
  path[sizeof path - 1] = '\0';
  library = LoadLibraryExA(path, NULL, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (library == NULL) return fprintf(stderr, "cannot load %s (error %lu)\n", path, GetLastError()), 2;
  createEncoder2 = (NorvCreateEncoder2Fn)(void (*)(void))GetProcAddress(library, "NORVCreateEncoder2");
  memset(&ops, 0, sizeof ops);
  ops.size = sizeof ops;
  /* An older library lacks the export, or fills a shorter table. */
  if (createEncoder2 == NULL || createEncoder2(&ops) != NORV_OK || ops.size < sizeof ops)
    return fprintf(stderr, "%s has no second interface (NORVCreateEncoder2)\n", path), 2;

  memset(&b, 0, sizeof b);
  failed = open_recording(&a, "first", argv[2], argv[3], argv[4]);
  if (!failed) failed = open_recording(&b, "second", argv[5], argv[6], argv[7]);
  if (failed) {
    finish(&a);
    finish(&b);
    FreeLibrary(library);
    return 3;
  }
  /* Both sessions open at once: each encodes while the other collects. */
  while (!a.done || !b.done) {
    feed(&a);
    collect(&b);
    feed(&b);
    collect(&a);
    /* Once neither has frames to hand over, the last units are on their way. */
    if ((a.done || a.inputEnded) && (b.done || b.inputEnded)) Sleep(1);
    if (!a.done && GetTickCount() - a.lastProgress > STALL_MS) stop(&a, "receive, for 10 s,", NORV_AGAIN);
    if (!b.done && GetTickCount() - b.lastProgress > STALL_MS) stop(&b, "receive, for 10 s,", NORV_AGAIN);
  }
  failed = finish(&a);
  failed = finish(&b) || failed;
  FreeLibrary(library);
  return failed ? 4 : 0;
}
