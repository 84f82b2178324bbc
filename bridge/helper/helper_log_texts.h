// Fixed log texts of the 32-bit helper's own, written through the library's
// logging module beside it.
#pragma once

namespace helper_text {
constexpr char kSectionNotMappedFormat[] = "The 32-bit helper could not map a frame section of %lu bytes, error %lu";
// With the operation's name: NORVEncode, or the second interface's encode.
constexpr char kNoFrameSectionFormat[] =
    "%s refused: the 32-bit helper holds no frame section for the session's frames";
constexpr char kNoSecondInterface[] =
    "open failed: the Norvane.dll beside the 32-bit helper has no second interface (NORVCreateEncoder2)";
}  // namespace helper_text
