// What the 32-bit library tells the 64-bit library's helper, which serves
// a 64-bit host's calls with it: whether it still holds a session. A close
// that answers NORV_FAILED leaves the session open when the graph did not
// stop, and releases it when frames were lost; the helper keeps the frame
// sections it was lent for exactly as long. Exported by name, for the
// helper only: hosts have no use for it.
#pragma once

#include <cstdint>

#include "norvane.h"

constexpr char kSessionHeldExport[] = "NORVSessionHeld";

// 1 from a successful opening (or one that failed and left objects behind)
// until the close that releases them, else 0.
typedef int32_t(NORV_CDECL* NorvSessionHeldFn)(void);
