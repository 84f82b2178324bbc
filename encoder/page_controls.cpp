/*
 * Fills the page's controls, writes a SoftEncoderSettings into them and reads one back.
 * PreparePageControls must run first, because selections and slider positions mean nothing until
 * the entries and ranges exist. ShowSettings and ReadControls walk the same combo table and option
 * ids, so a field added there is both shown and read. Sliders hold positions, not rates, and are
 * converted on the way in and out.
 */
#include "encoder/page_controls.h"

#include <commctrl.h>

#include <cwchar>

#include "encoder/encoder_settings.h"
#include "encoder/page_resource.h"

namespace soft_encoder {

namespace {

// Ties a combo box to the settings field that holds its selected index. The index is stored
// unchanged, so the order in which PreparePageControls adds entries defines what the field's
// values mean.
struct ComboField {
  int id;
  int32_t SoftEncoderSettings::*field;
};
constexpr ComboField kCombos[] = {
    {IDC_USAGE, &SoftEncoderSettings::usage},        {IDC_GOP, &SoftEncoderSettings::gopChoice},
    {IDC_BFRAMES, &SoftEncoderSettings::bFrames},    {IDC_RATE_CONTROL, &SoftEncoderSettings::rateControl},
    {IDC_ASPECT, &SoftEncoderSettings::aspectClass},
};

constexpr int kSliders[] = {IDC_QUALITY, IDC_BIT_RATE, IDC_TOLERANCE};

void AddEntry(HWND dialog, int id, const wchar_t* text) {
  SendDlgItemMessageW(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}

// Adds count entries numbered from first upwards: first 0 and count 3 give 0, 1 and 2. The format
// must take one int and its result must fit 32 characters.
void AddNumberedEntries(HWND dialog, int id, const wchar_t* format, int first, int count) {
  for (int i = 0; i < count; ++i) {
    wchar_t text[32];
    std::swprintf(text, 32, format, first + i);
    AddEntry(dialog, id, text);
  }
}

// The control is on the page as the kind its field is read from: a page
// shaped by the profile may lack it or hold a static text under its id.
bool HasControlOfClass(HWND dialog, int id, const wchar_t* className) {
  HWND control = GetDlgItem(dialog, id);
  wchar_t name[32] = {};
  // Window class names are compared without regard to case, as Windows itself treats them.
  return control != nullptr && GetClassNameW(control, name, 32) != 0 && lstrcmpiW(name, className) == 0;
}

int32_t SliderPosition(HWND dialog, int id) {
  return static_cast<int32_t>(SendDlgItemMessageW(dialog, id, TBM_GETPOS, 0, 0));
}

void SetSliderPosition(HWND dialog, int id, int32_t position) {
  SendDlgItemMessageW(dialog, id, TBM_SETPOS, TRUE, position);
}

void ShowRate(HWND dialog, int labelId, int32_t position) {
  wchar_t text[32];
  // Integer division drops the remainder, so a rate of 1999 is shown as 1 kbit/s.
  std::swprintf(text, 32, L"%d kbit/s", BitRateOfPosition(position) / 1000);
  SetDlgItemTextW(dialog, labelId, text);
}

}  // namespace

void PreparePageControls(HWND dialog) {
  AddNumberedEntries(dialog, IDC_USAGE, L"Preset %d", 1, kUsageChoices);
  AddEntry(dialog, IDC_GOP, L"Default (30 frames)");
  // Starts at 1 because entry 0 is the default added above; index i then stands for
  // kGopChoiceFrames[i].
  for (int i = 1; i < kGopChoices; ++i) AddNumberedEntries(dialog, IDC_GOP, L"%d frames", kGopChoiceFrames[i], 1);
  AddNumberedEntries(dialog, IDC_BFRAMES, L"%d", 0, kBFrameChoices);
  AddEntry(dialog, IDC_RATE_CONTROL, L"Constant bit rate");
  AddEntry(dialog, IDC_RATE_CONTROL, L"Variable bit rate");
  AddEntry(dialog, IDC_RATE_CONTROL, L"Constant quality");
  AddEntry(dialog, IDC_ASPECT, L"As the pixels make it");
  AddEntry(dialog, IDC_ASPECT, L"1:1");
  AddEntry(dialog, IDC_ASPECT, L"4:3");
  AddEntry(dialog, IDC_ASPECT, L"16:9");
  for (int id : kSliders) {
    // The minimum is set without a redraw and the maximum with one, so each slider repaints once
    // for its new range.
    SendDlgItemMessageW(dialog, id, TBM_SETRANGEMIN, FALSE, kMinPosition);
    SendDlgItemMessageW(dialog, id, TBM_SETRANGEMAX, TRUE, kMaxPosition);
    SendDlgItemMessageW(dialog, id, TBM_SETPAGESIZE, 0, 125);
  }
}

void ShowSettings(HWND dialog, const SoftEncoderSettings& settings) {
  for (const ComboField& combo : kCombos) {
    // An index past the last entry clears the selection. With three rate control entries, a value
    // of 3 leaves nothing selected, and ReadControls then keeps the 3 from its base.
    SendDlgItemMessageW(dialog, combo.id, CB_SETCURSEL, static_cast<WPARAM>(settings.*combo.field), 0);
  }
  SetSliderPosition(dialog, IDC_QUALITY, settings.quality);
  SetSliderPosition(dialog, IDC_BIT_RATE, PositionOfBitRate(settings.bitRate));
  SetSliderPosition(dialog, IDC_TOLERANCE, PositionOfBitRate(settings.bitRateTolerance));
  for (int32_t id : kOptionIds) {
    CheckDlgButton(dialog, id, (settings.options & OptionBit(id)) != 0 ? BST_CHECKED : BST_UNCHECKED);
  }
  // Comes last because the labels are computed from the slider positions just set, not from the
  // settings.
  ShowSliderValues(dialog);
}

// Starts from a copy of base, so whatever no control shows passes through unchanged. Each
// control's class is checked first, since a message sent to a missing control returns 0, which
// would read as a real index or position.
SoftEncoderSettings ReadControls(HWND dialog, const SoftEncoderSettings& base) {
  SoftEncoderSettings s = base;
  for (const ComboField& combo : kCombos) {
    if (!HasControlOfClass(dialog, combo.id, WC_COMBOBOXW)) continue;
    LRESULT index = SendDlgItemMessageW(dialog, combo.id, CB_GETCURSEL, 0, 0);
    if (index != CB_ERR) s.*combo.field = static_cast<int32_t>(index);
  }
  if (HasControlOfClass(dialog, IDC_QUALITY, TRACKBAR_CLASSW)) s.quality = SliderPosition(dialog, IDC_QUALITY);
  if (HasControlOfClass(dialog, IDC_BIT_RATE, TRACKBAR_CLASSW)) {
    s.bitRate = BitRateOfPosition(SliderPosition(dialog, IDC_BIT_RATE));
  }
  if (HasControlOfClass(dialog, IDC_TOLERANCE, TRACKBAR_CLASSW)) {
    s.bitRateTolerance = BitRateOfPosition(SliderPosition(dialog, IDC_TOLERANCE));
  }
  // Sets or clears one bit per check box present; option bits without a check box keep their value
  // from base.
  for (int32_t id : kOptionIds) {
    if (!HasControlOfClass(dialog, id, WC_BUTTONW)) continue;
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED)
      s.options |= OptionBit(id);
    else
      s.options &= ~OptionBit(id);
  }
  return s;
}

void ShowSliderValues(HWND dialog) {
  SetDlgItemInt(dialog, IDC_QUALITY_VALUE, static_cast<UINT>(SliderPosition(dialog, IDC_QUALITY)), TRUE);
  ShowRate(dialog, IDC_BIT_RATE_VALUE, SliderPosition(dialog, IDC_BIT_RATE));
  ShowRate(dialog, IDC_TOLERANCE_VALUE, SliderPosition(dialog, IDC_TOLERANCE));
}

void CopyRateToPeak(HWND dialog) {
  SetSliderPosition(dialog, IDC_TOLERANCE, SliderPosition(dialog, IDC_BIT_RATE));
  // Setting a trackbar position by message does not notify the page, so the labels have to be
  // refreshed here.
  ShowSliderValues(dialog);
}

}  // namespace soft_encoder
