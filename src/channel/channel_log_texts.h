// Fixed log texts of the frame channel, the encode operation and the warm-up.
#pragma once

#include <cinttypes>
#include <cstdint>

#include "stream/log_text.h"

namespace channel_text {
// Encode operation.
constexpr FormatText<int> kEncodeEntryFormat{"Entry of NORVEncode, the bufferLength is %d"};
constexpr FixedText kReadyToStop = "Ready to stop the graph";
constexpr FixedText kFilterStopped = "The filter has been stopped";
constexpr FormatText<int, int64_t> kTooLargeFormat{
    "the bufferLength is too large: %d, while the lergest one should be: %" PRId64};
constexpr FormatText<unsigned, int64_t> kShortFrameFormat{
    "NORVEncode: a frame of %u bytes is shorter than the frame size of %" PRId64
    " bytes; it is handed over, the rest of the picture is what the section held (said once per session)"};
constexpr FixedText kNowRunning = "Now, it is running";
constexpr FixedText kCannotRun = "Can not run the graph again!";
constexpr FormatText<int> kGraphStatusFormat{"The status is %d"};
constexpr FormatText<int, int> kWaitTimeFormat{"encode spends time: %d secs, total is: %d"};
constexpr Format200Text<int> kWaitFailedFormat{"failed to wait for single object, the error: %d"};
constexpr FixedText kEncodeExit = "Exit of NORVEncode";
constexpr FixedText kNoSession = "NORVEncode refused: no session is open";
constexpr FormatText<int, unsigned long long> kQueueFullFormat{
    "NORVEncode refused: %d frames (%llu bytes) wait to be collected"};

// Creating the events, at the opening; the second ends in the error and
// goes out in a 200-byte buffer.
constexpr FixedText kEventTaken = "NORVInit failed: a channel event exists already, held by another handle";
constexpr Format200Text<int> kEventsNotCreatedFormat{
    "NORVInit failed: the channel events cannot be created, the system error: %d"};

// Writing a frame into the section.
constexpr Format200Text<int> kMapFailedFormat{"failed to map view of file, the error: %d"};
constexpr Format200Text<int> kUnmapFailedFormat{"failed to un-map view of file, the error: %d"};

// Warm-up.
constexpr FixedText kWarmUpAllocationFailed = "Failed to allocate buffer for PPS/SPS";

// An NV12 or YV12 frame whose conversion into the slot was refused.
constexpr FormatText<unsigned, int, int, unsigned> kNotConvertedFormat{
    "a frame of %u bytes is not a %dx%d frame of format %u: it is not handed over"};
}  // namespace channel_text
