// Fixed log texts of the 32-bit helper's own, written through the library's
// logging module beside it.
#pragma once

namespace helper_text {
constexpr char kSectionNotMappedFormat[] = "The 32-bit helper could not map a frame section of %lu bytes, error %lu";
constexpr char kNoFrameSection[] =
    "NORVEncode refused: the 32-bit helper holds no frame section for the session's frames";
}  // namespace helper_text
