/*
 * Defines the property page's control table and its GOP list as constants, with a lookup and a
 * text formatter that both walk the GOP list, so a changed list reaches both.
 */
#include "encoder_page.h"

#include <cstdio>
#include <cstring>

// Each row's item equals its index, so kGopItem (4) finds the key-frame row; the control ids
// follow no such order.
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

const int32_t gopSizeChoices[kGopChoiceCount] = {0, 12, 15, 50, 60};

// Exact match only: 15 gives 2, 30 gives -1, and 0 is a listed length at index 0.
int32_t GopChoiceIndex(int32_t gopSize) {
  for (int32_t i = 0; i < kGopChoiceCount; ++i) {
    if (gopSizeChoices[i] == gopSize) return i;
  }
  return -1;
}

void FormatGopChoices(char* text, size_t size) {
  if (size == 0) return;
  text[0] = '\0';
  for (int i = 0; i < kGopChoiceCount; ++i) {
    const char* separator = i == 0 ? "" : i + 1 < kGopChoiceCount ? ", " : " or ";
    const size_t used = std::strlen(text);
    // used stays below size, so at least the NUL fits; a short buffer truncates the list.
    std::snprintf(text + used, size - used, "%s%d", separator, static_cast<int>(gopSizeChoices[i]));
  }
}
