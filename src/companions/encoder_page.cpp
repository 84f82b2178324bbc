/*
 * Holds the constant tables of an encoder settings page: its dialog controls, and the GOP sizes on
 * offer.
 */
#include "companions/encoder_page.h"

// The second column counts up from 0 to 18 in row order, but the ids do not: 1106 has 10 and 1105
// has 11, so neither can be computed from the other.
const PropertyControl propertyControlTable[kPropertyControlCount] = {
    {1011, 0, kComboBox, "usage"},
    {1100, 1, kPushButton, "defaults button"},
    {1101, 2, kPushButton, "revert button"},
    {1102, 3, kPushButton, "peak-from-rate button"},
    {1012, 4, kComboBoxAlt, "key-frame interval"},
    {1013, 5, kComboBoxAlt, "B-frames"},
    {1015, 6, kComboBoxAlt, "rate control"},
    {1014, 7, kComboBoxAlt, "display aspect"},
    {1103, 8, kTrackbar, "quality"},
    {1104, 9, kTrackbar, "bit rate"},
    {1106, 10, kCheckBox, "option 3"},
    {1105, 11, kTrackbar, "peak bit rate"},
    {1098, 12, kCheckBox, "option 1"},
    {1109, 13, kCheckBox, "option 6"},
    {1099, 14, kCheckBox, "option 2"},
    {1110, 15, kCheckBox, "option 7"},
    {1107, 16, kCheckBox, "option 4"},
    {1108, 17, kCheckBox, "option 5"},
    {1111, 18, kCheckBox, "option 8"},
    {1, kOkItem, kPushButton, "OK button"},
    {12321, kApplyItem, kPushButton, "Apply button"},
};

// Too few values here would still compile, leaving trailing zeros that repeat the first entry.
const int32_t gopSizeChoices[kGopChoiceCount] = {0, 12, 15, 50, 60};
