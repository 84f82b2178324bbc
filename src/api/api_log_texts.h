// Fixed log texts of the entry points and the session's opening and closing;
// those the 64-bit library writes too are in contracts/shared_log_texts.h.
#pragma once

#include "shared_log_texts.h"
#include "stream/log_text.h"

namespace api_text {
// The shared texts, as this library logs them.
constexpr Fixed200Text kNullOpsTable = shared_text::kNullOpsTable;
constexpr FormatText<int, int, long long, long> kFrameTooLargeFormat{shared_text::kFrameTooLargeFormat};
constexpr FixedText kSecondTableRefused = shared_text::kSecondTableRefused;
constexpr FormatText<const char*> kUnknownSessionFormat{shared_text::kUnknownSessionFormat};

constexpr FixedText kNoDriver = "No AMD AGP Driver found";
constexpr FixedText kGraphNotCreated = "Failed to create filter graph";
constexpr FixedText kEncoderNotCreated = "Failed to create ATI avivo base filter";
constexpr FixedText kEncoderNotAdded = "Failed to add ATI avivo base filter to filter graph";
// The encoder's class asks for another apartment than the caller's thread is in.
constexpr Format200Text<const char*, unsigned long> kProbeThreadNotStartedFormat{
    "NORVIsOK failed: the probe's thread cannot be started in a %s apartment, the error: 0x%08lX"};

// Opening.
constexpr FixedText kComNotInitialised = "Failed to init the com library";
constexpr FixedText kNoWarmUp = "No need to get the SPS and PPS";
constexpr FormatText<const char*, int> kParamFormat{"%s: %d"};
constexpr FixedText kAlreadyOpen = "NORVInit refused: a session is already open, close it first";
constexpr FixedText kNullSettings = "NORVInit refused: the encoder parameters are null";
constexpr FixedText kZeroTimeBase = "NORVInit refused: time_base_den is 0";
constexpr FormatText<int, int> kBadFrameSizeFormat{"NORVInit refused: the frame size %d x %d is not positive"};
constexpr FormatText<unsigned> kProcessIdTooLongFormat{
    "NORVInit refused: the process id %u is too long for the channel names"};
constexpr FixedText kSectionTaken = "NORVInit failed: the frame section exists already, held by another handle";
constexpr FixedText kTokenNotAllocated = "NORVInit failed: the session token cannot be allocated";
constexpr FixedText kNullToken = "NORVInit failed: the token pointer is null";
// These two end in the error and go out in 200-byte buffers (as does the
// channel events' line, channel/channel_log_texts.h).
constexpr Format200Text<long long, unsigned long> kSectionNotCreatedFormat{
    "NORVInit failed: the frame section of %lld bytes cannot be created, the system error: %lu"};
constexpr Format200Text<unsigned long> kRunFailedFormat{"NORVInit failed: the graph does not run, the error: 0x%08lX"};

// Closing.
constexpr FixedText kCloseEntry = "Entry of NORVClose";
constexpr FixedText kCloseExit = "Exit of NORVClose";
constexpr FormatText<int> kFramesLeftFormat{"Still %d frames left"};
constexpr Format200Text<int> kStopFailedFormat{"can not stop the graph, the error: %d"};
constexpr Format200Text<int> kGraphStateFormat{"the graph state is %d"};

// The second interface's refusals; %s is the operation's name.
constexpr FixedText kSessionNotAllocated = "open failed: the session cannot be allocated";
constexpr FormatText<const char*, const char*> kNullArgumentFormat{"%s refused: %s is null"};
constexpr FormatText<const char*, const char*, unsigned, unsigned> kRecordTooSmallFormat{
    "%s refused: the %s record's size %u is below %u bytes"};
constexpr FormatText<unsigned> kUnknownInputFormat{
    "open refused: the input format %u is not one of I420 (0), NV12 (1) and YV12 (2)"};
constexpr FormatText<long long> kNegativeDurationFormat{"open refused: the frame duration %lld is negative"};
constexpr FormatText<unsigned, unsigned> kFrameLengthFormat{
    "encode refused: a frame of %u bytes, the session's frames have %u"};
constexpr FormatText<long long, long long> kTimeNotAfterFormat{
    "encode refused: the time %lld is not after the previous frame's, %lld"};
constexpr FormatText<int> kUnknownSetsKindFormat{
    "getParameterSets refused: the kind %d is neither Annex B (0) nor avcC (1)"};
constexpr FixedText kNoDecoderConfiguration = "getParameterSets failed: the session's first SPS and PPS give no avcC";
constexpr FormatText<const char*> kGraphKeptFormat{
    "%s: the graph of a failed opening does not stop, its objects are kept"};
}  // namespace api_text
