// Fixed log texts of the entry points and the session's opening and closing.
#pragma once

namespace api_text {
constexpr char kNullOpsTable[] = "you input a null encoder, please allocate it before";
constexpr char kNoDriver[] = "No AMD AGP Driver found";
constexpr char kGraphNotCreated[] = "Failed to create filter graph";
constexpr char kEncoderNotCreated[] = "Failed to create ATI avivo base filter";
constexpr char kEncoderNotAdded[] = "Failed to add ATI avivo base filter to filter graph";
}  // namespace api_text

// Messages formatted into fixed buffers of this size pass it as their length.
constexpr int kFormattedLogBuffer = 200;
