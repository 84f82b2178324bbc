// What the 64-bit Norvane.dll and its 32-bit helper process share: the
// command block at the start of one section, the calls it carries and how the
// helper is started. Fixed-width fields only, so both builds lay it out the
// same way.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "norvane.h"

namespace bridge {

// The helper's file, beside the 32-bit DLLs: one folder above the 64-bit DLL.
constexpr wchar_t kHelperFileName[] = L"norvbridge32.exe";
// The 32-bit library the helper loads from its own folder.
constexpr wchar_t kLibraryFileName[] = L"Norvane.dll";

enum class Call : uint32_t {
  kNone = 0,
  kIsOk,
  kInit,
  kEncode,
  kGetEncodedFrame,
  kGetSpsPps,
  kClose,
  // Not an operation: the helper writes out the log lines it holds and ends.
  kEnd,
  // The second interface's six operations, on the session named in
  // `session`.
  kOpen2,
  kEncode2,
  kReceive2,
  kGetParameterSets2,
  kGetSessionFacts2,
  kClose2,
};

// Which of the host's pointers were null; the helper passes null for each.
constexpr uint32_t kBufferNull = 1u << 0;
constexpr uint32_t kLengthNull = 1u << 1;
constexpr uint32_t kHeaderNull = 1u << 2;
constexpr uint32_t kParamsNull = 1u << 3;
constexpr uint32_t kTokenNull = 1u << 4;
constexpr uint32_t kSessionNull = 1u << 5;  // open2's session pointer
constexpr uint32_t kOptionsNull = 1u << 6;
constexpr uint32_t kFactsNull = 1u << 7;  // receive2's or getSessionFacts2's record

// The helper writes this into `ready` once it has loaded the library and
// mapped the block; a helper of the wrong width writes its own pointer size.
// It names the block's layout: a helper of another layout is not taken.
constexpr uint32_t kReadyMagic = 0x4E425235;  // "NBR5"
// ... or this, with the system error code in `result`, when the library
// beside it could not be loaded or lacks its exports.
constexpr uint32_t kLibraryMissingMagic = 0x4E42524D;

// The host's current directory and environment block travel with NORVIsOK
// and NORVInit, so the library reads norv.cfg and writes norv.log where a
// 32-bit host's library would. UTF-16 units.
constexpr uint32_t kHostTextUnits = 48 * 1024;

struct CommandBlock {
  uint32_t ready;         // kReadyMagic once the helper serves
  uint32_t helperPointerSize;
  volatile uint32_t heartbeat;  // counted up by the helper while it lives
  uint32_t call;          // Call
  int32_t result;
  uint32_t pointerFlags;  // the k...Null bits
  uint32_t length;        // the frame's length (both encodes); the in/out length of the retrievals
  int32_t hasHeader;      // in: the host's flag as it was; out: as the call left it
  // The sections the frames travel through, as handle values in the helper.
  // A new generation means: map these before serving the call.
  uint32_t sectionGeneration;
  uint32_t inputSection;
  uint32_t inputCapacity;
  uint32_t outputSection;
  uint32_t outputCapacity;
  uint32_t hostTextUnits;  // used units of hostText: directory, NUL, environment block
  EncoderParams params;    // NORVInit's settings
  uint32_t tokenIssued;    // NORVInit stored a token through its first argument
  // After NORVClose: the library still holds its session (the graph did not
  // stop), so the sections stay; 0 when it released it, whatever it answered
  // (NORV_FAILED also reports frames lost by a session it closed).
  uint32_t sessionOpen;
  // NORVEncode's frame: 0 when it is in the input section; else the
  // address, in the helper, of the library's own slot for the next frame,
  // into which the host has written it (contracts/frame_handover.h).
  uint32_t frameInSlot;
  // Counted up by the host for each call, and set to the same number by the
  // helper once the call's answer is in the block. Each side watches them
  // for a while, then says it sleeps and waits on its event; the other side
  // sets the event only then, since setting one is a trip to the kernel (to
  // Wine's server) that costs more than a call's own work.
  volatile uint32_t requestSerial;
  volatile uint32_t replySerial;
  volatile uint32_t helperSleeping;
  volatile uint32_t hostSleeping;
  uint16_t hostText[kHostTextUnits];
  // The second interface's calls. The helper's NorvSession*, a 32-bit
  // address, as a number: out of open2, in for the other five.
  uint64_t session;
  int64_t hostTime;   // encode2's
  int32_t kind;       // getParameterSets2's
  uint32_t capacity;  // receive2's and getParameterSets2's buffer; `length` is the sets' length
  // After a close of either interface: 1 while the helper's library holds
  // any session (the default one or a further one), which the frame
  // sections serve; 0 once the last went, and the helper let its views go.
  uint32_t sectionsKept;
  uint32_t padding;
  // The sized records as the host's: `size` as the host set it (at most
  // sizeof the record here, which is what the library fills in either
  // case), the bytes below it copied each way.
  NorvOpenOptions options;
  NorvFrameFacts frameFacts;
  NorvSessionFacts sessionFacts;
};

static_assert(sizeof(EncoderParams) == 44, "the host's settings, eleven int32");
static_assert(offsetof(CommandBlock, params) == 56, "same layout in both builds");
static_assert(offsetof(CommandBlock, tokenIssued) == 100, "same layout in both builds");
static_assert(offsetof(CommandBlock, sessionOpen) == 104, "same layout in both builds");
static_assert(offsetof(CommandBlock, frameInSlot) == 108, "same layout in both builds");
static_assert(offsetof(CommandBlock, requestSerial) == 112, "same layout in both builds");
static_assert(offsetof(CommandBlock, hostSleeping) == 124, "same layout in both builds");
static_assert(offsetof(CommandBlock, hostText) == 128, "same layout in both builds");
static_assert(offsetof(CommandBlock, session) == 128 + 2 * kHostTextUnits, "after hostText, in both builds");
static_assert(offsetof(CommandBlock, hostTime) == offsetof(CommandBlock, session) + 8, "same layout in both builds");
static_assert(offsetof(CommandBlock, sectionsKept) == offsetof(CommandBlock, session) + 24, "same layout in both builds");
static_assert(offsetof(CommandBlock, options) == offsetof(CommandBlock, session) + 32, "same layout in both builds");
static_assert(offsetof(CommandBlock, frameFacts) == offsetof(CommandBlock, options) + 16, "same layout in both builds");
static_assert(offsetof(CommandBlock, sessionFacts) == offsetof(CommandBlock, frameFacts) + 64,
              "same layout in both builds");
static_assert(offsetof(NorvFrameFacts, pts) == 8 && offsetof(NorvFrameFacts, decodeIndex) == 56,
              "the frame facts' 64-bit fields where both builds put them");
static_assert(offsetof(NorvSessionFacts, framesIn) == 120 && offsetof(NorvSessionFacts, lastError) == 144,
              "the session facts' 64-bit fields where both builds put them");
static_assert(offsetof(NorvOpenOptions, frameDuration) == 8, "same layout in both builds");
static_assert(sizeof(CommandBlock) == offsetof(CommandBlock, sessionFacts) + 400, "one layout for both builds");

// The helper's command line: four handle values it inherited, in hex:
// the command block's section, the request event, the reply event and the
// host process (to watch).
constexpr int kHelperArguments = 4;

// How long the helper may take to report ready after it was started, and how
// long its heartbeat may stand still before it is taken as hung.
constexpr uint32_t kStartBoundMs = 20000;
constexpr uint32_t kStallBoundMs = 5000;
constexpr uint32_t kHeartbeatMs = 50;
// The longest each side watches the serials before it sleeps on its event;
// each learns how long it needs from its waits (common/word_handover.h). An
// encode call takes a frame's copy into the channel, and the host's next
// call comes after its copy of the next frame: at 1080p well inside the
// ceilings, at 2160p about at them. A side whose waits outlast them (an
// encoder slower than the frames, a host that pauses) soon sleeps at once.
constexpr uint32_t kHostSpinCeilingUs = 1000;
constexpr uint32_t kHelperSpinCeilingUs = 1000;

}  // namespace bridge
