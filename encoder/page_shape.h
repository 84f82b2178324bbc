// The page as a behaviour profile shapes it: controls left out, and controls
// replaced by a static text of the same id, as a driver's page may differ
// from the one the library expects.
#pragma once

#include <windows.h>

#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

// Once, when the dialog is created and before it shows any settings.
void ShapePage(HWND dialog, const SoftEncoderBehaviour& behaviour);

}  // namespace soft_encoder
