/*
 * Drives the encoder filter's property page through window messages to a real property frame, then
 * reads the filter back to see what arrived. The frame runs modal on a thread of its own while the
 * test finds its windows, sets controls and clicks Apply, OK or Cancel. Both sides meet in the
 * fixture's filter: the page writes it, and ReadSettings and ReadCounters look at it. Covered are
 * a full page, a cancelled one, one with controls missing or replaced, and the library's own
 * automation.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <dshow.h>

#include <cstring>

#include "api/session.h"
#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "props/property_dialog.h"
#include "props/property_settings.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/encoder/property_frame.h"
#include "tests/support/encoder_params.h"

namespace {

constexpr DWORD kFrameTimeoutMs = 5000;
// Looked up in the frame, as IDOK and IDCANCEL are; the page's own buttons are children of
// pageDialog.
constexpr int kApplyButton = 0x3021;

class PropertyPage : public testing::Test {
 protected:
  void SetUp() override {
    // S_FALSE, for COM already initialised on this thread, passes too and needs its CoUninitialize
    // just the same.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // Through the registry, as OleCreatePropertyFrame makes the page.
    ASSERT_EQ(CoCreateInstance(CLSID_AtiVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                               filter_.ReleaseAndGetVoidAddress()),
              S_OK);
  }
  void TearDown() override {
    // The filter goes before COM does, because a Release after CoUninitialize could run into an
    // unloaded DLL.
    filter_.Reset();
    CoUninitialize();
  }

  // PropertyFrameThread keeps a bare pointer to its object, so this reference has to outlast the
  // frame's thread. It does: the thread object is a local of the test body and joins before
  // TearDown.
  ComPtr<IBaseFilter> filter_;
};

// SendMessageW returns once the window's thread has handled the message, so effects can be checked
// on the next line. For a missing control GetDlgItem gives null and the result is 0.
LRESULT Send(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
  return SendMessageW(GetDlgItem(dialog, id), message, wParam, lParam);
}

LRESULT Click(HWND dialog, int id) { return Send(dialog, id, BM_CLICK, 0, 0); }

// Selecting index i takes i + 1 entries, so 11 needs 12. Ids without a case just have to be
// non-empty.
int MinimumEntries(int32_t controlId) {
  switch (controlId) {
    case 1011:
      return 12;  // the automation selects 11
    case 1012:
      return 5;  // the GOP choices
    case 1013:
      return 17;  // 0 to 16 B-frames
    case 1014:
      return 4;  // the aspect classes
    default:
      return 1;
  }
}

// A failed ASSERT leaves this helper, not the test, so a loop over the table goes on to the
// remaining controls.
void ExpectControlOfKind(HWND pageDialog, const PropertyControl& row) {
  SCOPED_TRACE(testing::Message() << "control " << row.controlId);
  HWND control = GetDlgItem(pageDialog, row.controlId);
  ASSERT_NE(control, nullptr);
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  switch (row.kind) {
    case kComboBox:
    case kComboBoxAlt:
      EXPECT_EQ(ClassOf(control), L"ComboBox");
      EXPECT_GE(SendMessageW(control, CB_GETCOUNT, 0, 0), MinimumEntries(row.controlId));
      break;
    case kPushButton:
      EXPECT_EQ(ClassOf(control), L"Button");
      // Push buttons and check boxes share the class "Button"; the masked type bits tell them
      // apart.
      EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
      break;
    case kTrackbar:
      EXPECT_EQ(ClassOf(control), L"msctls_trackbar32");
      // A trackbar clamps TBM_SETPOS to its range, so the positions sent below, -16 to 984, need
      // this span to arrive unchanged.
      EXPECT_LE(SendMessageW(control, TBM_GETRANGEMIN, 0, 0), -16);
      EXPECT_GE(SendMessageW(control, TBM_GETRANGEMAX, 0, 0), 4000);
      break;
    case kCheckBox:
      EXPECT_EQ(ClassOf(control), L"Button");
      EXPECT_EQ(style & BS_TYPEMASK, BS_AUTOCHECKBOX);
      break;
  }
}

// The frame shows itself, and the page with it, once the page has been made;
// answers how long that took.
DWORD WaitUntilShown(HWND pageDialog) {
  // Adds up the sleeps instead of reading a clock, so the figure is too low when Sleep(2) takes
  // longer. A page that stays hidden is no failure here; the caller checks visibility.
  DWORD shownMs = 0;
  while (!IsWindowVisible(pageDialog) && shownMs < kFrameTimeoutMs) {
    Sleep(2);
    shownMs += 2;
  }
  return shownMs;
}

// Bit n stands for control 1098 + n: 1098 is bit 0 and 1111 is bit 13, together 0x2001. Ids must
// lie within 1098 to 1129 to fit the 32 bits.
uint32_t OptionBits(std::initializer_list<int> ids) {
  uint32_t bits = 0;
  for (int id : ids) bits |= 1u << (id - 1098);
  return bits;
}

}  // namespace

// One frame is carried through all the steps, so each starts from what the one before left in the
// controls and the filter.
TEST_F(PropertyPage, FrameHoldsThePageWithEveryControlAndApplyAndOkSetTheFilter) {
  PropertyFrameThread shown(filter_.get());
  DWORD appearedMs = 0;
  const PropertyFrameWindows w = FindPropertyFrame(kFrameTimeoutMs, &appearedMs);
  ASSERT_NE(w.frame, nullptr) << "no frame with a page host and a page dialog appeared";

  EXPECT_EQ(ClassOf(w.pageDialog), L"#32770");
  EXPECT_EQ(GetDlgCtrlID(w.pageDialog), 0);
  EXPECT_NE(GetWindowLongW(w.pageDialog, GWL_STYLE) & WS_CHILD, 0);
  const DWORD shownMs = WaitUntilShown(w.pageDialog);
  EXPECT_TRUE(IsWindowVisible(w.pageDialog));
  std::printf("the frame appeared after %lu ms, and showed the page %lu ms later\n", appearedMs, shownMs);
  for (int i = 0; i < kPropertyControlCount; ++i) {
    const PropertyControl& row = propertyControlTable[i];
    // OK and Apply are rows of the same table but belong to the frame, so they are looked up
    // there.
    if (row.item == kOkItem || row.item == kApplyItem) {
      EXPECT_NE(GetDlgItem(w.frame, row.controlId), nullptr) << "frame button " << row.controlId;
    } else {
      ExpectControlOfKind(w.pageDialog, row);
    }
  }

  // What the library's automation sends, with other values.
  const HWND page = w.pageDialog;
  EXPECT_EQ(Send(page, 1011, CB_SETCURSEL, 11, 0), 11);
  EXPECT_EQ(Send(page, 1012, CB_SETCURSEL, 3, 0), 3);
  EXPECT_EQ(Send(page, 1013, CB_SETCURSEL, 2, 0), 2);
  EXPECT_EQ(Send(page, 1015, CB_SETCURSEL, 1, 0), 1);
  EXPECT_EQ(Send(page, 1014, CB_SETCURSEL, 3, 0), 3);
  Send(page, 1103, TBM_SETPOS, TRUE, -16);
  // Rate positions count steps of 8000 from -16: (984 + 16) * 8000 = 8000000, and 109 for the peak
  // gives 125 * 8000 = 1000000.
  Send(page, 1104, TBM_SETPOS, TRUE, 984);
  Send(page, 1105, TBM_SETPOS, TRUE, 109);
  Send(page, 1098, BM_SETCHECK, BST_CHECKED, 0);
  Send(page, 1111, BM_SETCHECK, BST_CHECKED, 0);
  const uint32_t writesBefore = ReadCounters(filter_.get()).settingsWrites;
  Click(w.frame, kApplyButton);

  const SoftEncoderSettings applied = ReadSettings(filter_.get());
  EXPECT_EQ(applied.usage, 11);
  EXPECT_EQ(applied.gopChoice, 3);
  // The period follows from the GOP choice: 3 gives 50 here, 4 gives 60 after OK.
  EXPECT_EQ(applied.idrPeriod, 50);
  EXPECT_EQ(applied.bFrames, 2);
  EXPECT_EQ(applied.rateControl, 1);
  EXPECT_EQ(applied.aspectClass, 3);
  EXPECT_EQ(applied.quality, -16);
  EXPECT_EQ(applied.bitRate, 8000000);
  EXPECT_EQ(applied.bitRateTolerance, 1000000);
  EXPECT_EQ(applied.options, OptionBits({1098, 1111}));
  const uint32_t writesAfterFirst = ReadCounters(filter_.get()).settingsWrites;
  EXPECT_GT(writesAfterFirst, writesBefore) << "Apply reached the filter";

  // A second Apply, and one after an index beyond the entries (which leaves
  // the combo box without a selection), change nothing.
  Click(w.frame, kApplyButton);
  EXPECT_EQ(Send(page, 1013, CB_SETCURSEL, 40, 0), CB_ERR);
  Click(w.frame, kApplyButton);
  const SoftEncoderSettings again = ReadSettings(filter_.get());
  EXPECT_EQ(std::memcmp(&again, &applied, sizeof again), 0);
  // Equal settings would also fit an Apply that did nothing; the higher count shows that the
  // filter was written again.
  EXPECT_GT(ReadCounters(filter_.get()).settingsWrites, writesAfterFirst);

  // The page's own buttons: defaults, back to the settings in force, peak = rate.
  Click(page, 1100);
  EXPECT_EQ(Send(page, 1012, CB_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Send(page, 1104, TBM_GETPOS, 0, 0), 984);
  EXPECT_EQ(Send(page, 1098, BM_GETCHECK, 0, 0), BST_UNCHECKED);
  Click(page, 1101);
  // Choice 3 comes back after the defaults showed 0, so button 1100 changed the controls and left
  // the filter alone.
  EXPECT_EQ(Send(page, 1012, CB_GETCURSEL, 0, 0), 3);
  EXPECT_EQ(Send(page, 1098, BM_GETCHECK, 0, 0), BST_CHECKED);
  Send(page, 1104, TBM_SETPOS, TRUE, 500);
  Click(page, 1102);
  EXPECT_EQ(Send(page, 1105, TBM_GETPOS, 0, 0), 500);

  // OK applies too, and closes the frame.
  Send(page, 1012, CB_SETCURSEL, 4, 0);
  Click(w.frame, IDOK);
  // result() starts out as E_PENDING, so the thread must have returned before it is read.
  ASSERT_TRUE(shown.WaitForClose(kFrameTimeoutMs));
  EXPECT_EQ(shown.result(), S_OK);
  const SoftEncoderSettings closed = ReadSettings(filter_.get());
  EXPECT_EQ(closed.idrPeriod, 60);
  // (500 + 16) * 8000 = 4128000, and the same for the peak, whose position button 1102 copied from
  // the rate.
  EXPECT_EQ(closed.bitRate, 4128000);
  EXPECT_EQ(closed.bitRateTolerance, 4128000);
}

TEST_F(PropertyPage, CancelLeavesTheSettingsAsTheyWere) {
  const SoftEncoderSettings before = ReadSettings(filter_.get());
  PropertyFrameThread shown(filter_.get());
  const PropertyFrameWindows w = FindPropertyFrame(kFrameTimeoutMs);
  ASSERT_NE(w.frame, nullptr);
  Send(w.pageDialog, 1012, CB_SETCURSEL, 2, 0);
  Send(w.pageDialog, 1104, TBM_SETPOS, TRUE, 0);
  Click(w.frame, IDCANCEL);
  ASSERT_TRUE(shown.WaitForClose(kFrameTimeoutMs));
  const SoftEncoderSettings after = ReadSettings(filter_.get());
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  // The count is still 0, so neither opening the page nor cancelling it wrote even unchanged
  // values.
  EXPECT_EQ(ReadCounters(filter_.get()).settingsWrites, 0u);
}

// A driver's page may lack a control or hold another kind under its id. The
// fields of those keep what the filter holds through Apply; the rest change.
TEST_F(PropertyPage, AProfileLeavesControlsOutOrMakesThemStaticTextsAndApplyKeepsTheirFields) {
  // Set before the frame opens, since the page reads the profile when shown. A combo box and a
  // check box are left out; a combo box, a trackbar and a check box become static texts.
  ASSERT_EQ(SettingsOf(filter_.get())
                ->SetBehaviour(L"page-without=1013,page-without=1098,page-static=1012,"
                               L"page-static=1104,page-static=1107"),
            S_OK);
  SoftEncoderSettings held = ReadSettings(filter_.get());
  held.gopChoice = 2;
  held.bFrames = 3;
  held.bitRate = 2000000;
  held.options = OptionBits({1098, 1107});
  ASSERT_EQ(SettingsOf(filter_.get())->SetSettings(&held), S_OK);
  held = ReadSettings(filter_.get());  // with the key-frame interval it stands for

  PropertyFrameThread shown(filter_.get());
  const PropertyFrameWindows w = FindPropertyFrame(kFrameTimeoutMs);
  ASSERT_NE(w.frame, nullptr);
  const HWND page = w.pageDialog;
  WaitUntilShown(page);
  EXPECT_EQ(GetDlgItem(page, 1013), nullptr);
  EXPECT_EQ(GetDlgItem(page, 1098), nullptr);
  for (int id : {1012, 1104, 1107}) {
    HWND control = GetDlgItem(page, id);
    ASSERT_NE(control, nullptr) << id;
    EXPECT_EQ(ClassOf(control), L"Static") << id;
  }
  for (const PropertyControl& row : propertyControlTable) {
    const int id = row.controlId;
    if (row.item == kOkItem || row.item == kApplyItem || id == 1012 || id == 1013 || id == 1098 || id == 1104 ||
        id == 1107) {
      continue;
    }
    ExpectControlOfKind(page, row);
  }

  // What the library sends; to the static texts it comes to nothing.
  EXPECT_EQ(Send(page, 1011, CB_SETCURSEL, 5, 0), 5);
  // A static text ignores the message and returns 0, as does the null window for 1013. A selection
  // that worked would return its index, 4 or 1.
  EXPECT_EQ(Send(page, 1012, CB_SETCURSEL, 4, 0), 0);
  EXPECT_EQ(Send(page, 1013, CB_SETCURSEL, 1, 0), 0);
  Send(page, 1104, TBM_SETPOS, TRUE, 984);
  Send(page, 1105, TBM_SETPOS, TRUE, 109);
  Send(page, 1099, BM_SETCHECK, BST_CHECKED, 0);
  Send(page, 1107, BM_SETCHECK, BST_UNCHECKED, 0);
  Click(w.frame, kApplyButton);
  SoftEncoderSettings expected = held;
  expected.usage = 5;
  expected.bitRateTolerance = 1000000;
  // Bit 0 stays for want of a control, bit 1 is the newly checked 1099, and bit 9 stays although
  // 1107 was told to uncheck: 1 + 2 + 512 = 515.
  expected.options = OptionBits({1098, 1099, 1107});
  const SoftEncoderSettings applied = ReadSettings(filter_.get());
  EXPECT_EQ(std::memcmp(&applied, &expected, sizeof applied), 0)
      << "gop " << applied.gopChoice << ", B " << applied.bFrames << ", rate " << applied.bitRate << ", peak "
      << applied.bitRateTolerance << ", options " << applied.options;
  Click(w.frame, IDOK);
  ASSERT_TRUE(shown.WaitForClose(kFrameTimeoutMs));

  // The page takes the profile in force each time it is shown.
  ASSERT_EQ(SettingsOf(filter_.get())->SetBehaviour(nullptr), S_OK);
  // The first frame has closed by now, so the search cannot find it by mistake. This one is left
  // open for its destructor to cancel.
  PropertyFrameThread again(filter_.get());
  const PropertyFrameWindows whole = FindPropertyFrame(kFrameTimeoutMs);
  ASSERT_NE(whole.frame, nullptr);
  WaitUntilShown(whole.pageDialog);
  for (const PropertyControl& row : propertyControlTable) {
    if (row.item != kOkItem && row.item != kApplyItem) ExpectControlOfKind(whole.pageDialog, row);
  }
}

// The library's own automation, as session opening runs it, against this page.
TEST_F(PropertyPage, LibraryAutomationCarriesTheSessionSettingsIntoTheFilter) {
  Session session;
  session.record.params = DefaultTestParams();
  session.record.displayAspect = 1920.0 / 1080.0;
  session.record.processId = GetCurrentProcessId();
  session.carry.manualMode = 0;
  session.graph.encoderFilter = filter_;

  EXPECT_TRUE(ApplyEncoderProperties(session));
  session.graph.encoderFilter.Reset();
  // No waiting here: the frame has to be gone by the time the automation returns.
  EXPECT_EQ(FindPropertyFrame(0).frame, nullptr) << "OK closed the frame";

  const SoftEncoderSettings s = ReadSettings(filter_.get());
  EXPECT_EQ(s.usage, 11);
  EXPECT_EQ(s.gopChoice, 1);
  EXPECT_EQ(s.idrPeriod, 12);
  EXPECT_EQ(s.bFrames, 2);
  EXPECT_EQ(s.rateControl, 0);
  EXPECT_EQ(s.aspectClass, 3);
  EXPECT_EQ(s.quality, 0);
  EXPECT_EQ(s.bitRate, 8000000);
  EXPECT_EQ(s.bitRateTolerance, 1000000);
  EXPECT_EQ(s.options, OptionBits({1098, 1107}));
}
