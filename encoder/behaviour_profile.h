// The behaviour profile's text form (see kBehaviourVariable): parsed strictly,
// so that a test mode is never silently ignored.
#pragma once

#include <string>

#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

SoftEncoderBehaviour DefaultBehaviour();

// False, leaving *out alone and saying why in *problem (naming the token), for
// an unknown token or a value a token does not take. Null or empty text is
// the default profile. Both may throw std::bad_alloc.
bool ParseBehaviourProfile(const wchar_t* text, SoftEncoderBehaviour* out, std::wstring* problem);

// The profile named by kBehaviourVariable in this process; the default one
// when the variable is not set. False, with *problem, when its value is no
// valid profile.
bool BehaviourOfEnvironment(SoftEncoderBehaviour* out, std::wstring* problem);

}  // namespace soft_encoder
