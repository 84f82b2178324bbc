/* The property page's dialog: its resource id, size and controls. Shared by
   the resource script and the page's code, so plain defines. The ids of the
   combo boxes, buttons, trackbars and check boxes are the ones the
   library's property automation drives. */
#pragma once

#define IDD_SOFT_ENCODER_PAGE 100
#define PAGE_WIDTH_DLU 262
#define PAGE_HEIGHT_DLU 204

#define IDC_USAGE 1011
#define IDC_GOP 1012
#define IDC_BFRAMES 1013
#define IDC_ASPECT 1014
#define IDC_RATE_CONTROL 1015

#define IDC_DEFAULTS 1100
#define IDC_REVERT 1101
#define IDC_PEAK_FROM_RATE 1102

#define IDC_QUALITY 1103
#define IDC_BIT_RATE 1104
#define IDC_TOLERANCE 1105

#define IDC_OPTION_1 1098
#define IDC_OPTION_2 1099
#define IDC_OPTION_3 1106
#define IDC_OPTION_4 1107
#define IDC_OPTION_5 1108
#define IDC_OPTION_6 1109
#define IDC_OPTION_7 1110
#define IDC_OPTION_8 1111

#define IDC_QUALITY_VALUE 1200
#define IDC_BIT_RATE_VALUE 1201
#define IDC_TOLERANCE_VALUE 1202
