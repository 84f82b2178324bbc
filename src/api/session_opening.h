// Session opening's own routine besides NORVInit.
#pragma once

#include "norvane.h"

// One level-1 line "name: value" for each of the eleven settings, in order.
void LogEncoderParams(const EncoderParams* hostParams);
