// The software encoder filter as other code sees it: its page's class id, and
// the private interface through which its property page sets it and tests
// read back the settings in force and what it has coded. The filter itself
// stands in for the driver's under CLSID_AtiVideoEncoder.
#pragma once

#include <windows.h>
#include <unknwn.h>

#include <cstdint>

#include "encoder_filter.h"

// Its property page.
// {B326827C-D8F0-4FAE-BBCE-7B1B87C372E8}
inline constexpr CLSID CLSID_SoftEncoderPage = {
    0xb326827c, 0xd8f0, 0x4fae, {0xbb, 0xce, 0x7b, 0x1b, 0x87, 0xc3, 0x72, 0xe8}};
// {6B2159EA-50B5-43AD-B5ED-C9EC2B4003D2}
inline constexpr IID IID_ISoftEncoderSettings = {
    0x6b2159ea, 0x50b5, 0x43ad, {0xb5, 0xed, 0xc9, 0xec, 0x2b, 0x40, 0x03, 0xd2}};

// A nonzero value of this environment variable, read when a filter is
// created, makes that filter leave every PPS out of its stream (a test mode
// for a consumer that waits for the parameter sets).
constexpr wchar_t kOmitPpsVariable[] = L"NORV_SOFT_ENCODER_OMIT_PPS";

// This variable, read when a filter is created, holds the filter's behaviour
// profile: how it packs, stamps, delays and fails, as real encoders differ. A
// comma-separated list of tokens (spaces around a token are ignored):
//   stamp          output samples carry their picture's times
//   latency=K      a picture leaves after K (0..16) further pictures came in
//   packaging=nal  one NAL unit per sample (the default)
//   packaging=au   one sample per access unit
//   packaging=params  SPS and PPS in one sample, every other unit in its own
//   aud            an access unit delimiter first in every access unit
//   sei            an SEI unit before the slices of every IDR picture
//   slices=S       every picture in S (1..8) slices, at most one per macroblock
//   startcode=3    three-byte start codes (startcode=4, the default, four)
//   refuse-at=N    Receive fails (E_FAIL) from picture N on, and the graph hears
//                  EC_ERRORABORT with that code once
//   refuse-with=C  the code refuse-at answers while the filter runs: fail
//                  (E_FAIL, the default), wrong-state (VFW_E_WRONG_STATE) or
//                  not-committed (VFW_E_NOT_COMMITTED), as a driver may answer
//                  what a stopping filter answers; only with refuse-at
//   refuse-quietly the refusals of refuse-at post no EC_ERRORABORT of the
//                  filter's own: the graph hears only what upstream reports;
//                  only with refuse-at
//   stall-at=N     Receive blocks on picture N until the filter is stopped
//                  (it answers VFW_E_WRONG_STATE) or flushed (S_FALSE)
//   complete-at=N  the filter posts EC_COMPLETE once picture N has left it,
//                  in the middle of the stream, as a broken driver may
//   pace=MS        Receive takes at least MS (1..1000) milliseconds for every
//                  picture, as a slow encoder does; a stop or a flush cuts it
//                  short
//   instances=N    at most N (1..64) filters live in the process at once: the
//                  creation of another answers E_OUTOFMEMORY, as hardware
//                  that limits its sessions does
//   own-allocator  the input pin takes only the allocator it offers itself:
//                  NotifyAllocator with another answers E_FAIL, as a driver
//                  that uploads from memory of its own does
//   block-in=CALL  the filter's Run, Pause or Stop, or its input pin's
//                  ReceiveConnection (run, pause, stop, connect) never
//                  returns, as a hung driver's; repeats for several calls
//   page-without=ID  the property page has no control with that id, one of
//                  kPageControlIds, as a driver's page may lack one
//   page-static=ID   the control with that id is a static text control, so a
//                  lookup by id finds a window of the wrong kind
//   replay=PATH    the input's content is ignored and the stream of the file
//                  comes out instead: a recording ("NORVREC1") sample by
//                  sample once `after` pictures came in, with its flags and
//                  times; an Annex B file (.h264, .264) access unit i after
//                  picture i (plus latency), packed by packaging and startcode.
//                  A file that cannot be read or replayed fails the creation
//                  with its own code (see ReplayScript::Load)
// The page tokens repeat for several ids; one id in both is refused. The
// page asks its filter for them each time it is shown.
// Pictures count from 0 at every start of the stream. An unknown token or a
// value a token does not take makes the creation fail with E_INVALIDARG, and
// a message naming the token goes to standard error, the debugger output and
// the thread's COM error info (see RefuseProfile). Whatever the
// profile, samples of IDR access units are sync points, and the page's
// B-frame count puts B pictures in the stream.
constexpr wchar_t kBehaviourVariable[] = L"NORV_SOFT_ENCODER_BEHAVIOUR";

enum SoftEncoderPackaging : int32_t {
  kPackNalUnits = 0,
  kPackAccessUnits = 1,
  kPackParameterSetsTogether = 2,
};

// The calls block-in makes hang, as bits of blockIn.
enum SoftEncoderBlock : uint32_t {
  kBlockRun = 1,
  kBlockPause = 2,
  kBlockStop = 4,
  kBlockConnect = 8,
};

// The controls of the page that a profile can take away or replace: bit i of
// pageWithout and pageStatic stands for the i-th.
inline constexpr int32_t kPageControlIds[] = {1011, 1012, 1013, 1014, 1015, 1098, 1099, 1100, 1101, 1102,
                                              1103, 1104, 1105, 1106, 1107, 1108, 1109, 1110, 1111};

// The bit of a control in pageWithout and pageStatic; 0 for an id not listed.
constexpr uint32_t PageControlBit(int32_t controlId) {
  for (uint32_t i = 0; i < sizeof kPageControlIds / sizeof kPageControlIds[0]; ++i) {
    if (kPageControlIds[i] == controlId) return 1u << i;
  }
  return 0;
}

// A profile as the filter holds it; the defaults are all zero but slices,
// startCodeBytes, refuseAt, refuseWith (E_FAIL), stallAt and completeAt.
struct SoftEncoderBehaviour {
  int32_t stamp;           // nonzero: `stamp`
  int32_t latency;         // pictures
  int32_t packaging;       // a SoftEncoderPackaging
  int32_t aud;             // nonzero: `aud`
  int32_t sei;             // nonzero: `sei`
  int32_t slices;          // 1..8
  int32_t startCodeBytes;  // 3 or 4
  int32_t refuseAt;        // picture number; -1: never
  HRESULT refuseWith;      // what a refused picture's Receive answers
  int32_t stallAt;         // picture number; -1: never
  int32_t refuseQuietly;   // nonzero: `refuse-quietly`
  int32_t completeAt;      // picture number; -1: never
  uint32_t blockIn;        // SoftEncoderBlock bits
  uint32_t pageWithout;    // PageControlBit of each control left out
  uint32_t pageStatic;     // PageControlBit of each control made a static text
  // replay=PATH; empty: the coder's own stream.
  wchar_t replayPath[MAX_PATH];
  int32_t paceMs;        // pace=MS; 0: none
  int32_t ownAllocator;  // nonzero: `own-allocator`
  int32_t instances;     // instances=N; 0: no limit
};

struct SoftEncoderSettings {
  int32_t usage;             // combo box 1011, the selected index
  int32_t gopChoice;         // combo box 1012: 0 default, 1 to 4 for 12, 15, 50, 60 frames
  int32_t idrPeriod;         // frames from IDR to IDR that gopChoice stands for; read only
  int32_t bFrames;           // combo box 1013: at most this many B pictures in a row
  int32_t rateControl;       // combo box 1015
  int32_t aspectClass;       // combo box 1014: 0 unknown, 1 square picture, 2 4:3, 3 16:9
  int32_t quality;           // trackbar 1103, its position
  int32_t bitRate;           // bit/s, from trackbar 1104
  int32_t bitRateTolerance;  // bit/s, from trackbar 1105
  uint32_t options;          // check boxes 1098 to 1111: bit (id - 1098) set when checked
  int32_t omitPps;           // nonzero: no PPS is ever emitted (test mode)
};

struct SoftEncoderCounters {
  uint32_t streamStarts;   // times the filter left the stopped state
  uint32_t framesEncoded;  // pictures coded (a frame held for a B picture once it is coded)
  uint32_t idrFrames;
  uint32_t nalUnits;        // NAL units delivered
  uint32_t settingsWrites;  // successful SetSettings calls
  uint32_t samples;         // media samples delivered
};

class ISoftEncoderSettings : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetSettings(SoftEncoderSettings* settings) = 0;
  // Takes effect when the stream next starts. E_INVALIDARG for an index or
  // a rate out of range; idrPeriod is derived, whatever the caller put there.
  virtual HRESULT STDMETHODCALLTYPE SetSettings(const SoftEncoderSettings* settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCounters(SoftEncoderCounters* counters) = 0;
  // A profile in the variable's syntax (null or empty: the default one);
  // takes effect when the stream next starts. E_INVALIDARG, keeping the
  // profile in force, when the text is not a valid profile.
  virtual HRESULT STDMETHODCALLTYPE SetBehaviour(const wchar_t* profile) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetBehaviour(SoftEncoderBehaviour* behaviour) = 0;
};
