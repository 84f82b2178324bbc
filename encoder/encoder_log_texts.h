// The stand-in encoder's fixed texts: why a behaviour profile is refused. The
// filter has no log of its own, so these reach the developer through the
// process's standard error, the debugger output and COM's error info.
#pragma once

namespace soft_encoder {

// The whole message: what refuses (the variable at creation, or the profile
// handed to SetBehaviour), then one of the problems below.
inline constexpr wchar_t kProfileRefusedAtCreation[] =
    L"NorvaneSoftEncoder.dll: NORV_SOFT_ENCODER_BEHAVIOUR is refused, the filter is not created: %ls";
inline constexpr wchar_t kProfileRefusedBySettings[] = L"NorvaneSoftEncoder.dll: the behaviour profile is refused: %ls";

inline constexpr wchar_t kProfileUnknownToken[] = L"the unknown token \"%ls\" (INSTALL.txt lists the tokens)";
inline constexpr wchar_t kProfileBadValue[] = L"the token \"%ls\" has a value it does not take";
inline constexpr wchar_t kProfileEmptyToken[] = L"an empty token (a comma too many)";
inline constexpr wchar_t kProfileControlTwice[] = L"page-without and page-static name the same control";
inline constexpr wchar_t kProfileRefusalWithoutPicture[] = L"refuse-with or refuse-quietly without refuse-at";
inline constexpr wchar_t kProfileTooLong[] = L"the value is %ls characters or longer";

}  // namespace soft_encoder
