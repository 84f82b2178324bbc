// The behaviour profile's text form (see kBehaviourVariable): parsed strictly,
// so that a test mode is never silently ignored.
#pragma once

#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

SoftEncoderBehaviour DefaultBehaviour();

// False, leaving *out alone, for an unknown token or a number out of range.
// Null or empty text is the default profile. Both may throw std::bad_alloc.
bool ParseBehaviourProfile(const wchar_t* text, SoftEncoderBehaviour* out);

// The profile named by kBehaviourVariable in this process; the default one
// when the variable is not set. False when its value is no valid profile.
bool BehaviourOfEnvironment(SoftEncoderBehaviour* out);

}  // namespace soft_encoder
