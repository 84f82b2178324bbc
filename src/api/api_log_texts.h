// Fixed log texts of the entry points and the session's opening and closing;
// those the 64-bit library writes too are in contracts/shared_log_texts.h.
#pragma once

#include "shared_log_texts.h"

namespace api_text {
constexpr char kNoDriver[] = "No AMD AGP Driver found";
constexpr char kGraphNotCreated[] = "Failed to create filter graph";
constexpr char kEncoderNotCreated[] = "Failed to create ATI avivo base filter";
constexpr char kEncoderNotAdded[] = "Failed to add ATI avivo base filter to filter graph";
// The encoder's class asks for another apartment than the caller's thread is in.
constexpr char kProbeThreadNotStartedFormat[] =
    "NORVIsOK failed: the probe's thread cannot be started in a %s apartment, the error: 0x%08lX";

// Opening.
constexpr char kComNotInitialised[] = "Failed to init the com library";
constexpr char kNoWarmUp[] = "No need to get the SPS and PPS";
constexpr char kParamFormat[] = "%s: %d";
constexpr char kAlreadyOpen[] = "NORVInit refused: a session is already open, close it first";
constexpr char kNullSettings[] = "NORVInit refused: the encoder parameters are null";
constexpr char kZeroTimeBase[] = "NORVInit refused: time_base_den is 0";
constexpr char kBadFrameSizeFormat[] = "NORVInit refused: the frame size %d x %d is not positive";
constexpr char kProcessIdTooLongFormat[] = "NORVInit refused: the process id %u is too long for the channel names";
constexpr char kSectionTaken[] = "NORVInit failed: the frame section exists already, held by another handle";
constexpr char kTokenNotAllocated[] = "NORVInit failed: the session token cannot be allocated";
constexpr char kNullToken[] = "NORVInit failed: the token pointer is null";
// These two end in the error and go out in 200-byte buffers (as does the
// channel events' line, channel/channel_log_texts.h).
constexpr char kSectionNotCreatedFormat[] =
    "NORVInit failed: the frame section of %lld bytes cannot be created, the system error: %lu";
constexpr char kRunFailedFormat[] = "NORVInit failed: the graph does not run, the error: 0x%08lX";

// Closing.
constexpr char kCloseEntry[] = "Entry of NORVClose";
constexpr char kCloseExit[] = "Exit of NORVClose";
constexpr char kFramesLeftFormat[] = "Still %d frames left";
constexpr char kStopFailedFormat[] = "can not stop the graph, the error: %d";
constexpr char kGraphStateFormat[] = "the graph state is %d";

// The second interface's refusals; %s is the operation's name.
constexpr char kSecondTableRefused[] = "NORVCreateEncoder2 refused: the table is null or too small for its first operation";
constexpr char kUnknownSessionFormat[] = "%s refused: the session is not one the library opened, or it is closed";
constexpr char kNullArgumentFormat[] = "%s refused: %s is null";
constexpr char kRecordTooSmallFormat[] = "%s refused: the %s record's size %u is below %u bytes";
constexpr char kUnknownInputFormat[] = "open refused: the input format %u is not one of I420 (0), NV12 (1) and YV12 (2)";
constexpr char kNegativeDurationFormat[] = "open refused: the frame duration %lld is negative";
constexpr char kFrameLengthFormat[] = "encode refused: a frame of %u bytes, the session's frames have %u";
constexpr char kTimeNotAfterFormat[] = "encode refused: the time %lld is not after the previous frame's, %lld";
constexpr char kUnknownSetsKindFormat[] = "getParameterSets refused: the kind %d is neither Annex B (0) nor avcC (1)";
constexpr char kNoDecoderConfiguration[] = "getParameterSets failed: the session's first SPS and PPS give no avcC";
constexpr char kGraphKeptFormat[] = "%s: the graph of a failed opening does not stop, its objects are kept";
}  // namespace api_text

// Messages formatted into fixed buffers of this size pass it as their length.
constexpr int kFormattedLogBuffer = 200;
