// The log texts both widths of the library write for the same fault: the
// 32-bit library and the 64-bit one, which refuses the same calls before
// they reach its helper.
#pragma once

namespace shared_text {
constexpr char kNullOpsTable[] = "you input a null encoder, please allocate it before";
constexpr char kFrameTooLargeFormat[] =
    "NORVInit refused: a %d x %d frame is %lld bytes, more than the %ld a session takes";
constexpr char kSecondTableRefused[] =
    "NORVCreateEncoder2 refused: the table is null or too small for its first operation";
constexpr char kUnknownSessionFormat[] = "%s refused: the session is not one the library opened, or it is closed";
}  // namespace shared_text
