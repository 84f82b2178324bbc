#include "companions/encoder_page.h"

const PropertyControl propertyControlTable[kPropertyControlCount] = {
    {1011, 0, kComboBox},    {1100, 1, kPushButton},    {1101, 2, kPushButton},
    {1102, 3, kPushButton},  {1012, 4, kComboBoxAlt},   {1013, 5, kComboBoxAlt},
    {1015, 6, kComboBoxAlt}, {1014, 7, kComboBoxAlt},   {1103, 8, kTrackbar},
    {1104, 9, kTrackbar},    {1106, 10, kCheckBox},     {1105, 11, kTrackbar},
    {1098, 12, kCheckBox},   {1109, 13, kCheckBox},     {1099, 14, kCheckBox},
    {1110, 15, kCheckBox},   {1107, 16, kCheckBox},     {1108, 17, kCheckBox},
    {1111, 18, kCheckBox},   {1, kOkItem, kPushButton}, {12321, kApplyItem, kPushButton},
};

const int32_t gopSizeChoices[kGopChoiceCount] = {0, 12, 15, 50, 60};
