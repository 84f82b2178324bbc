// Fixed log texts of the frame channel, the encode operation and the warm-up.
#pragma once

#include <cinttypes>

namespace channel_text {
// Encode operation.
constexpr char kEncodeEntryFormat[] = "Entry of NORVEncode, the bufferLength is %d";
constexpr char kReadyToStop[] = "Ready to stop the graph";
constexpr char kFilterStopped[] = "The filter has been stopped";
constexpr char kTooLargeFormat[] = "the bufferLength is too large: %d, while the lergest one should be: %" PRId64;
constexpr char kShortFrameFormat[] =
    "NORVEncode: a frame of %u bytes is shorter than the frame size of %" PRId64
    " bytes; it is handed over, the rest of the picture is what the section held (said once per session)";
constexpr char kNowRunning[] = "Now, it is running";
constexpr char kCannotRun[] = "Can not run the graph again!";
constexpr char kGraphStatusFormat[] = "The status is %d";
constexpr char kWaitTimeFormat[] = "encode spends time: %d secs, total is: %d";
constexpr char kWaitFailedFormat[] = "failed to wait for single object, the error: %d";
constexpr char kEncodeExit[] = "Exit of NORVEncode";
constexpr char kNoSession[] = "NORVEncode refused: no session is open";
constexpr char kQueueFullFormat[] = "NORVEncode refused: %d frames (%llu bytes) wait to be collected";

// Creating the events, at the opening; the second ends in the error and
// goes out in a 200-byte buffer.
constexpr char kEventTaken[] = "NORVInit failed: a channel event exists already, held by another handle";
constexpr char kEventsNotCreatedFormat[] =
    "NORVInit failed: the channel events cannot be created, the system error: %d";

// Writing a frame into the section.
constexpr char kMapFailedFormat[] = "failed to map view of file, the error: %d";
constexpr char kUnmapFailedFormat[] = "failed to un-map view of file, the error: %d";

// Warm-up.
constexpr char kWarmUpAllocationFailed[] = "Failed to allocate buffer for PPS/SPS";

// An NV12 or YV12 frame whose conversion into the slot was refused.
constexpr char kNotConvertedFormat[] = "a frame of %u bytes is not a %dx%d frame of format %u: it is not handed over";
}  // namespace channel_text
