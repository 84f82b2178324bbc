/*
 * norvane.h: the host's view of Norvane.dll, a 32-bit Windows library that
 * encodes raw frames to H.264 with the graphics card's encoder filter.
 *
 * The full reference is docs/host-api.md (in the package: host-api.md).
 * In short:
 *
 *  - Load Norvane.dll by full path, with Pellmark.dll and Framewell.dll in
 *    the same folder (INSTALL.txt), and fill an EncoderOps table with
 *    NORVCreateEncoder. NORVIsOK is an optional probe: 0 when the driver's
 *    service key is present and the encoder filter can be created, 1
 *    otherwise; a machine with only the software filter answers 1 and
 *    opens sessions all the same. A 64-bit host loads x64/Norvane.dll,
 *    which serves it through norvbridge32.exe one folder up.
 *  - Every entry point is a plain __cdecl function returning an int32_t
 *    result (NORV_OK and so on below). A host may pass more arguments than
 *    an operation reads. No exception and no COM error leaves a call.
 *  - One session per process at a time. The host calls the exports and the
 *    five operations one at a time, from one thread. The library
 *    initialises COM on that thread when it has to and undoes only its own
 *    initialisation at close; init shows the encoder filter's property
 *    frame, modal (host-api.md, "Threading and COM").
 *  - Order: init; encode once per frame, getEncodedFrame to collect output
 *    (at any time, as often as it likes), getSpsPps for global headers;
 *    encode with no frame (NULL or length 0) to end the stream;
 *    getEncodedFrame until it delivers nothing (length 0); close. Once
 *    close has closed the session (NORV_OK, or NORV_FAILED for lost
 *    frames), init may open the next one.
 *  - The log is norv.log in the current directory; norv.cfg there sets its
 *    level (INSTALL.txt). The version of this header is the DLL's file
 *    version (NORVANE_VERSION_* below).
 */
#ifndef NORVANE_H
#define NORVANE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define NORVANE_VERSION_MAJOR 1
#define NORVANE_VERSION_MINOR 0
#define NORVANE_VERSION_PATCH 0

/* The calling convention of every entry point and function type. */
#if defined(_WIN32)
#define NORV_CDECL __cdecl
#else
#define NORV_CDECL
#endif

/*
 * The host's codec settings: eleven int32 fields, 44 bytes, in this order,
 * read and copied by init, never written.
 *
 *  w, h         frame size in pixels, both > 0; the encoder decides which
 *               sizes it codes (even sizes; the software filter codes up to
 *               36,864 macroblocks and 8,688 pixels a side).
 *  time_base_*  seconds per frame = time_base_num / time_base_den; den != 0.
 *  sample_aspect_ratio_den, _num   the pixel aspect, denominator first.
 *  bit_rate, bit_rate_tolerance    bits per second.
 *  max_b_frames consecutive B pictures; gop_size the key-frame interval.
 *               The encoder's property page offers a fixed list of values:
 *               the software filter takes GOPs of 12, 15, 50 and 60 and
 *               gives 30 for any other (host-api.md, "Settings").
 *  Flags        NORV_FLAG_GLOBAL_HEADER, with a nonzero bit_rate: the
 *               parameter sets are fetched out of band with getSpsPps, and
 *               init primes the encoder until they are known.
 *
 * A raw frame is packed I420 with no stride or padding: the Y plane (w * h
 * bytes, row after row), then U, then V (each (w / 2) * (h / 2) bytes); a
 * whole frame is w * h * 3 / 2 bytes (truncated), at most
 * NORV_MAX_FRAME_BYTES: init refuses settings of a larger one, in the
 * 32-bit library and in the 64-bit one alike.
 */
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

/* Flags bit: the host wants the parameter sets out of band (getSpsPps). */
#define NORV_FLAG_GLOBAL_HEADER 0x00400000

/* The bytes of the largest raw frame a session takes (2 GB - 1). */
#define NORV_MAX_FRAME_BYTES 2147483647

/* The int32 results of the exports and the operations. */

/* Done. For getEncodedFrame also "no frame queued" (the length reads 0). */
#define NORV_OK 0
/*
 * The call failed; norv.log tells why (host-api.md, "Log"). init: the
 * settings were refused, a session is open already, or a step of the
 * opening failed (Framewell.dll not found, the encoder class not
 * registered, pins that do not connect at this size, COM, the run).
 * encode: no session is open; the encoder took no frame within 5 s (the
 * slot's bound, error 258; the stream is then failed, and later calls
 * answer at once); the encoder stream has failed (it refused a frame); the
 * frame queue is at its bound of 300 frames or 256 MB because the host has
 * not collected (no frame is taken, none is dropped).
 * Lost frames: after the stream failed, a frame could not be stored, or
 * the encoder did not finish the stream within 2 s of its end, the first
 * call that can answer (encode, the end-of-stream call,
 * getEncodedFrame once the queue is drained, or close) answers NORV_FAILED
 * with one line that says how many accepted frames were lost and why.
 * close: the graph could not be stopped (the session stays open and close
 * may be called again), or frames were lost (the session is closed all
 * the same).
 * A 64-bit host (x64/Norvane.dll): the 32-bit helper has ended or stopped
 * answering; every later call fails until close, and the next init starts
 * a new helper.
 */
#define NORV_FAILED 1
/* getEncodedFrame: the buffer is too small; the length now holds the size needed. */
#define NORV_BUFFER_TOO_SMALL 2
/* encode: a frame longer than w * h * 3 / 2, or one after the end of the stream. */
#define NORV_FRAME_REFUSED 3

/*
 * init(tokenOut, hostParams): opens the session, NORV_OK or NORV_FAILED.
 * tokenOut receives a non-null pointer that identifies nothing: no
 * operation reads it, the host does not free it, and it is invalid after
 * close. A null tokenOut fails the opening (close it then).
 */
typedef int32_t(NORV_CDECL* NorvInitFn)(void** tokenOut, const EncoderParams* hostParams);
/*
 * encode(first, second, buffer, bufferLength): first and second are not
 * read. Hands over one raw frame (copied before the call returns) and
 * waits at most 5 s for the encoder to take the frame before, once per
 * fault. While the frame queue is at its bound it answers NORV_FAILED at
 * once and takes no frame: collect, then hand the same frame over again.
 * A null buffer or a length of 0 ends the stream (NORV_FAILED then only
 * after lost frames). NORV_OK, NORV_FAILED, NORV_FRAME_REFUSED.
 */
typedef int32_t(NORV_CDECL* NorvEncodeFn)(void* first, void* second, const uint8_t* buffer, uint32_t bufferLength);
/*
 * getEncodedFrame(unused, buffer, length, hasHeader): takes the oldest
 * access unit, in decoding order, Annex B with start codes. *length is the
 * buffer's capacity on entry and the bytes delivered (0: none queued), or
 * with NORV_BUFFER_TOO_SMALL the size needed (the frame stays queued), on
 * return. *hasHeader is written on delivery only: 1 when the unit carries
 * parameter sets, after its access unit delimiter if it has one: its
 * access unit's own SPS and PPS, or, for an IDR unit that brought none and
 * global headers off, the PPS its slices refer to and that PPS's SPS; the
 * session's first unit always has it. That is no key-frame flag: an
 * encoder may repeat its sets before a picture that is no IDR. Once the
 * stream has ended, the first call that finds the queue empty waits at
 * most 2 s for the encoder's last output (close does, when no call did).
 * Once the queue is drained after lost frames, one call answers
 * NORV_FAILED with the length 0.
 */
typedef int32_t(NORV_CDECL* NorvGetEncodedFrameFn)(void* unused, uint8_t* buffer, uint32_t* length, int32_t* hasHeader);
/*
 * getSpsPps(unused, buffer, length): always NORV_OK; the length tells the
 * outcome. *length is the capacity on entry; on return 0 (the sets are not
 * known yet), a number larger than the capacity (the size needed; nothing
 * copied), or the bytes copied: the session's first SPS then its first PPS,
 * start codes included, for the whole session; a stream that changes its
 * sets later is named once in norv.log.
 */
typedef int32_t(NORV_CDECL* NorvGetSpsPpsFn)(void* unused, uint8_t* buffer, uint32_t* length);
/*
 * close(): stops the graph, drops frames not collected, releases the
 * session. NORV_OK, or NORV_FAILED (see NORV_FAILED).
 */
typedef int32_t(NORV_CDECL* NorvCloseFn)(void);

/* The table of five operations that the host allocates and NORVCreateEncoder fills. */
typedef struct EncoderOps {
  NorvInitFn init;
  NorvEncodeFn encode;
  NorvGetEncodedFrameFn getEncodedFrame;
  NorvGetSpsPpsFn getSpsPps;
  NorvCloseFn close;
} EncoderOps;

/* NORVCreateEncoder(ops): NORV_OK, or NORV_FAILED for a null table. */
typedef int32_t(NORV_CDECL* NorvCreateEncoderFn)(EncoderOps* ops);
/* NORVIsOK(): NORV_OK when the driver's encoder can be used, else NORV_FAILED. */
typedef int32_t(NORV_CDECL* NorvIsOkFn)(void);

/*
 * The second interface (NORVCreateEncoder2): sessions by handle, several at
 * once, and with every access unit the facts a muxer needs. The first table
 * above is unchanged; its five operations act on the process's default
 * session, which the second interface never touches. docs/host-api.md,
 * "The second interface", is the full reference.
 *
 * Every record below begins with its size in bytes, which the host sets to
 * sizeof the record it was built with: the library reads and writes no
 * byte past it, so a host built against an older header keeps working.
 */

/* Answers of the second interface (NORV_OK, NORV_FAILED and
 * NORV_BUFFER_TOO_SMALL keep their meaning). */
/* Nothing yet (receive, parameter sets), or the frame queue is full
 * (encode: the frame was not taken; collect, then hand it over again). */
#define NORV_AGAIN 4
/* Frames were lost: facts.framesLost says how many, lastError why. Said
 * once per loss; the session goes on where it can (FAILED when not).
 * encode answers it before taking the frame: hand the frame over again. */
#define NORV_LOST 5
/* A null session or record, a record too small, a frame of the wrong
 * length, a time not after the previous frame's, an unknown format. */
#define NORV_BAD_ARGUMENT 6
/* encode: the stream has ended (a frame after the end). receive: the
 * stream has ended and every access unit has been delivered. */
#define NORV_END_OF_STREAM 7

/* Raw frame formats of the second interface; every one is packed, with no
 * stride, and as long as an I420 frame of the same size. */
#define NORV_FORMAT_I420 0 /* Y, then U, then V (each (w / 2) * (h / 2)) */
#define NORV_FORMAT_NV12 1 /* Y, then (w / 2) * (h / 2) pairs of U and V */
#define NORV_FORMAT_YV12 2 /* Y, then V, then U */

typedef struct NorvSession NorvSession;

/* open's options; a null record takes every default. */
typedef struct NorvOpenOptions {
  uint32_t size;
  uint32_t inputFormat; /* NORV_FORMAT_*; default I420 */
  /* One picture's duration in the host's time unit (encode's hostTime);
   * 0: 1, the host counts pictures. */
  int64_t frameDuration;
} NorvOpenOptions;

/* NorvFrameFacts.flags */
#define NORV_FRAME_KEY 1u        /* an IDR picture: decoding may start here */
#define NORV_FRAME_HEADER 2u     /* the unit carries an SPS or a PPS */
#define NORV_FRAME_DISPOSABLE 4u /* no slice is a reference */

/* NorvFrameFacts.pictureType */
#define NORV_PICTURE_UNKNOWN 0
#define NORV_PICTURE_I 1
#define NORV_PICTURE_P 2
#define NORV_PICTURE_B 3

/* What receive says of the access unit it delivers. */
typedef struct NorvFrameFacts {
  uint32_t size;
  uint32_t length;     /* bytes delivered, or needed with NORV_BUFFER_TOO_SMALL */
  int64_t pts;         /* the hostTime of the input picture this unit codes */
  int64_t dts;         /* increasing; never after pts */
  int64_t duration;    /* the frame duration of the options */
  uint32_t flags;      /* NORV_FRAME_* */
  int32_t pictureType; /* NORV_PICTURE_* */
  int64_t pictureOrderCount;
  uint64_t inputIndex;  /* of the input picture, counted from 0 */
  uint64_t decodeIndex; /* of the unit, counted from 0 */
} NorvFrameFacts;

/* What the session was asked, what it uses, and what its stream says. */
typedef struct NorvSessionFacts {
  uint32_t size;
  uint32_t inputFormat;
  EncoderParams asked; /* the host's settings as open took them */
  EncoderParams used;  /* as the encoder's page took them (its GOP and B-frame lists) */
  /* From the session's first SPS; 0 (reorderDelay -1) while it is unknown. */
  int32_t profile;     /* profile_idc */
  int32_t constraints; /* the constraint_set flags byte */
  int32_t level;       /* level_idc */
  int32_t width;       /* the cropped picture size */
  int32_t height;
  int32_t reorderDelay; /* pictures a decoder holds back before output */
  uint64_t framesIn;    /* frames taken by encode */
  uint64_t framesOut;   /* access units delivered by receive */
  uint64_t framesLost;
  char lastError[256]; /* the text of the session's last error, "" if none */
} NorvSessionFacts;

/* getParameterSets's kinds */
#define NORV_SETS_ANNEX_B 0 /* the first SPS then the first PPS, start codes included */
#define NORV_SETS_AVCC 1    /* an AVCDecoderConfigurationRecord (ISO/IEC 14496-15) */

/* open(session, params, options): a new session, its property frame shown
 * as init's. NORV_OK (*session set), NORV_BAD_ARGUMENT, NORV_FAILED (the
 * line says why, e.g. the encoder filter refused another instance). */
typedef int32_t(NORV_CDECL* NorvOpenFn)(NorvSession** session, const EncoderParams* params,
                                        const NorvOpenOptions* options);
/* encode(session, frame, length, hostTime): hands over one frame (copied
 * before the call returns); a null frame ends the stream. NORV_OK,
 * NORV_AGAIN, NORV_LOST, NORV_FAILED, NORV_BAD_ARGUMENT, NORV_END_OF_STREAM. */
typedef int32_t(NORV_CDECL* NorvEncode2Fn)(NorvSession* session, const uint8_t* frame, uint32_t length,
                                           int64_t hostTime);
/* receive(session, buffer, capacity, facts): the oldest access unit whose
 * facts are known, in decoding order. NORV_OK, NORV_AGAIN,
 * NORV_BUFFER_TOO_SMALL (facts->length is the size needed; the unit stays),
 * NORV_LOST, NORV_FAILED, NORV_BAD_ARGUMENT, NORV_END_OF_STREAM. */
typedef int32_t(NORV_CDECL* NorvReceiveFn)(NorvSession* session, uint8_t* buffer, uint32_t capacity,
                                           NorvFrameFacts* facts);
/* getParameterSets(session, kind, buffer, capacity, length): NORV_OK
 * (*length bytes copied), NORV_AGAIN (not known yet), NORV_BUFFER_TOO_SMALL
 * (*length is the size needed), NORV_BAD_ARGUMENT. */
typedef int32_t(NORV_CDECL* NorvGetParameterSetsFn)(NorvSession* session, int32_t kind, uint8_t* buffer,
                                                    uint32_t capacity, uint32_t* length);
/* getSessionFacts(session, facts): NORV_OK or NORV_BAD_ARGUMENT. */
typedef int32_t(NORV_CDECL* NorvGetSessionFactsFn)(NorvSession* session, NorvSessionFacts* facts);
/* close(session): NORV_OK, NORV_LOST (closed all the same), NORV_FAILED
 * (the graph did not stop: the session stays open; call close again). */
typedef int32_t(NORV_CDECL* NorvClose2Fn)(NorvSession* session);

typedef struct EncoderOps2 {
  uint32_t size; /* in: sizeof the host's table; out: the bytes filled */
  NorvOpenFn open;
  NorvEncode2Fn encode;
  NorvReceiveFn receive;
  NorvGetParameterSetsFn getParameterSets;
  NorvGetSessionFactsFn getSessionFacts;
  NorvClose2Fn close;
} EncoderOps2;

/* NORVCreateEncoder2(ops): NORV_OK, or NORV_BAD_ARGUMENT for a null table
 * or one too small for its first operation. */
typedef int32_t(NORV_CDECL* NorvCreateEncoder2Fn)(EncoderOps2* ops);

/* The layout the DLL relies on, checked by every compiler that reads this. */
typedef char NorvaneParamsAre44Bytes[sizeof(EncoderParams) == 44 ? 1 : -1];
typedef char NorvaneOpsAreFivePointers[sizeof(EncoderOps) == 5 * sizeof(NorvCloseFn) ? 1 : -1];
typedef char NorvaneOptionsAre16Bytes[sizeof(NorvOpenOptions) == 16 ? 1 : -1];
typedef char NorvaneFrameFactsAre64Bytes[sizeof(NorvFrameFacts) == 64 ? 1 : -1];
typedef char NorvaneSessionFactsAre400Bytes[sizeof(NorvSessionFacts) == 400 ? 1 : -1];

#if !defined(_WIN32)
#define NORV_EXPORT
#elif defined(NORVANE_BUILD)
#define NORV_EXPORT __declspec(dllexport)
#else
#define NORV_EXPORT __declspec(dllimport)
#endif

/* Linked through libNorvane.dll.a (mingw) or Norvane.lib (MSVC). */
NORV_EXPORT int32_t NORV_CDECL NORVCreateEncoder(EncoderOps* ops);
NORV_EXPORT int32_t NORV_CDECL NORVIsOK(void);
NORV_EXPORT int32_t NORV_CDECL NORVCreateEncoder2(EncoderOps2* ops);

#ifdef __cplusplus
}
#endif

#endif /* NORVANE_H */
