// The page check on a hand-built frame of the property frame's shape (frame,
// page host with id 0, page dialog with id 0): a page that lacks a control,
// or has one of another kind, gives a problem naming that control.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "encoder_page.h"
#include "tools/norvdiag/core/problems.h"
#include "tools/norvdiag/shell/page_check.h"

namespace {

using norvdiag::ControlFacts;
using norvdiag::PageFacts;

// A window that is destroyed with the test.
struct Window {
  HWND hwnd;
  explicit Window(HWND h) : hwnd(h) {}
  // Destroying the frame also destroys its child windows, so the host, the page and the controls
  // need no wrapper of their own. A handle that is null because creation failed is skipped.
  ~Window() {
    if (hwnd) DestroyWindow(hwnd);
  }
};

HWND Child(HWND parent, const wchar_t* cls, DWORD style, int id) {
  // For a WS_CHILD window the menu parameter carries the control id, widened through INT_PTR to
  // the size of a handle.
  return CreateWindowExW(0, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 40, 20, parent,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
}

// One control of a table row, of the given class and style.
void AddControl(HWND parent, const PropertyControl& row, const wchar_t* cls, DWORD style) {
  // ASSERT_NE returns only from this helper, which must therefore be void; Fill goes on with the
  // next row.
  ASSERT_NE(Child(parent, cls, style, row.controlId), nullptr) << row.controlId;
}

// The members are initialized in the order they are declared, each as the parent of the next, so
// that order must stay. A child window cannot be created without a parent, so a failed frame or
// host leaves page null too, and the tests need to check only page.
struct FakeFrame {
  Window frame{CreateWindowExW(0, L"#32770", L"Properties", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr)};
  HWND host = Child(frame.hwnd, L"#32770", 0, 0);
  HWND page = Child(host, L"#32770", 0, 0);

  // Every control of the table except `missing`; `asCheckBox` is a check box whatever its row says.
  void Fill(int missing, int asCheckBox) {
    for (const PropertyControl& row : propertyControlTable) {
      if (row.controlId == missing) continue;
      // OK and Apply belong to the frame itself; the other controls sit two levels deeper, on the
      // page.
      HWND parent = row.item == kOkItem || row.item == kApplyItem ? frame.hwnd : page;
      // This comes before the switch so that it overrides the row's kind. The tests pass 0 for an
      // id that is not wanted.
      if (row.controlId == asCheckBox) {
        AddControl(parent, row, WC_BUTTONW, BS_AUTOCHECKBOX);
        continue;
      }
      switch (row.kind) {
        case kComboBox:
        case kComboBoxAlt:
          AddControl(parent, row, WC_COMBOBOXW, CBS_DROPDOWNLIST);
          break;
        case kTrackbar:
          AddControl(parent, row, TRACKBAR_CLASSW, TBS_HORZ);
          break;
        case kPushButton:
          AddControl(parent, row, WC_BUTTONW, BS_PUSHBUTTON);
          break;
        default:
          AddControl(parent, row, WC_BUTTONW, BS_AUTOCHECKBOX);
          break;
      }
    }
  }
};

class PageInspection : public ::testing::Test {
 protected:
  // The trackbar's window class exists only after this call, so it has to run before a test
  // creates one.
  static void SetUpTestSuite() {
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
  }
};

// The result refers into facts.controls and lasts as long as that list is unchanged. An unknown id
// gives the shared default entry.
const ControlFacts& Control(const PageFacts& facts, int id) {
  for (const ControlFacts& c : facts.controls) {
    if (c.id == id) return c;
  }
  static const ControlFacts none;
  return none;
}

TEST_F(PageInspection, CompletePageAgreesEverywhere) {
  FakeFrame f;
  ASSERT_NE(f.page, nullptr);
  f.Fill(0, 0);
  PageFacts facts;
  norvdiag::InspectFrame(f.frame.hwnd, f.page, facts);
  // The size is checked first because the loop below would pass on an empty list.
  ASSERT_EQ(facts.controls.size(), static_cast<size_t>(kPropertyControlCount));
  for (const ControlFacts& c : facts.controls) EXPECT_TRUE(c.found && c.agrees) << c.id << " " << c.className;
  EXPECT_EQ(Control(facts, 1103).className, "msctls_trackbar32");
}

TEST_F(PageInspection, MissingAndMismatchedControlsAreNamedAsProblems) {
  FakeFrame f;
  ASSERT_NE(f.page, nullptr);
  f.Fill(1013, 1103);
  norvdiag::Diagnosis d;
  // These facts are set to sound values so that the two problems expected below can come only from
  // the page.
  d.filter.driverKey = d.filter.created = d.filter.propertyPages = true;
  d.filter.pins = {{"In", true, {}, true}, {"Out", false, {}, false}};
  d.page.checked = true;
  norvdiag::InspectFrame(f.frame.hwnd, f.page, d.page);

  EXPECT_FALSE(Control(d.page, 1013).found);
  EXPECT_TRUE(Control(d.page, 1103).found);
  EXPECT_FALSE(Control(d.page, 1103).agrees);
  EXPECT_EQ(Control(d.page, 1103).className, "Button");
  EXPECT_TRUE(Control(d.page, 1100).agrees);

  std::vector<std::string> problems = norvdiag::FindProblems(d);
  // The size must hold before the indexing below, which also fixes the order of the problems.
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_NE(problems[0].find("control 1013 (combo box) is missing"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("control 1103 (trackbar) is a window of class Button"), std::string::npos) << problems[1];
}

TEST_F(PageInspection, CheckBoxWhereAPushButtonIsExpectedDisagrees) {
  FakeFrame f;
  ASSERT_NE(f.page, nullptr);
  // A push button and a check box are both of class Button, so the class name cannot tell them
  // apart; the button style has to.
  f.Fill(0, 1100);
  PageFacts facts;
  norvdiag::InspectFrame(f.frame.hwnd, f.page, facts);
  EXPECT_TRUE(Control(facts, 1100).found);
  EXPECT_FALSE(Control(facts, 1100).agrees);
}

}  // namespace
