// What the host-side tools read from the encoder page's control table: the
// key-frame intervals its combo box lists (their entries by GopChoiceIndex of
// contracts/encoder_page.h), and each control's name by id.
#pragma once

#include <cstdint>
#include <string>

#include "encoder_page.h"

// The intervals the combo box lists, as a sentence: "0, 12, 15, 50 or 60".
std::string KeyFrameChoicesText();

// The name of the control with dialog id controlId; "unknown" for an id the
// table does not hold.
const char* ControlNameOfId(int32_t controlId);
