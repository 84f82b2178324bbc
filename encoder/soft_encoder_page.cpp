/*
 * Shows the encoder filter's settings in a dialog and writes them back when the user applies them.
 * SetObjects supplies the filter and Activate creates the dialog, whose WM_INITDIALOG shapes and
 * fills the controls from that filter. Edits only report the page as dirty; ApplyControls alone
 * changes the filter, reached from Apply or from the PSN_APPLY that HostProc sees in the
 * subclassed parent window. The filter should be set before Activate, because the controls are
 * shaped by its profile only while the dialog is being created. Deactivate and the destructor both
 * remove the hook and the dialog.
 */
#include "encoder/soft_encoder_page.h"

#include <commctrl.h>
#include <prsht.h>

#include <cstring>
#include <new>

#include "encoder/behaviour_profile.h"
#include "encoder/encoder_settings.h"
#include "encoder/page_controls.h"
#include "encoder/page_resource.h"
#include "encoder/page_shape.h"

namespace soft_encoder {

namespace {

// Identifies the hook together with HostProc, so installing and removing must use the same value.
constexpr UINT_PTR kHostSubclassId = 1;
constexpr wchar_t kPageTitle[] = L"Encoder";

}  // namespace

HRESULT SoftEncoderPage::Create(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* page = new (std::nothrow) SoftEncoderPage;
  if (page == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = page->QueryInterface(iid, out);
  // The count starts at 1 and a successful query makes it 2, so this leaves the caller's
  // reference; after a failed query it reaches 0 and deletes the page.
  page->Release();
  return hr;
}

SoftEncoderPage::~SoftEncoderPage() {
  // The parent window can outlive the page, and its hook holds a raw pointer to this object.
  Unhook();
  DestroyDialog();
}

STDMETHODIMP SoftEncoderPage::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IPropertyPage) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IPropertyPage*>(this);
  return S_OK;
}

STDMETHODIMP_(ULONG) SoftEncoderPage::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) SoftEncoderPage::Release() {
  // Kept in a local because refs_ no longer exists after the delete.
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP SoftEncoderPage::SetPageSite(IPropertyPageSite* site) {
  site_ = ComPtr<IPropertyPageSite>::Share(site);
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::Activate(HWND parent, LPCRECT rect, BOOL) {
  // One dialog at a time: a second Activate needs a Deactivate first.
  if (dialog_ != nullptr) return E_UNEXPECTED;
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  // The dialog is created with no menu, so its control id is 0.
  HWND dialog = CreateDialogParamW(ModuleInstance(), MAKEINTRESOURCEW(IDD_SOFT_ENCODER_PAGE), parent, DialogProc,
                                   reinterpret_cast<LPARAM>(this));
  if (dialog == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  // WM_INITDIALOG ran inside CreateDialogParamW and set dialog_, so Move already finds the window.
  if (rect != nullptr) Move(rect);
  // host_ is recorded only if the hook is in place. Failure is tolerated, and the page then relies
  // on Apply alone.
  if (SetWindowSubclass(parent, HostProc, kHostSubclassId, reinterpret_cast<DWORD_PTR>(this))) host_ = parent;
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::Deactivate() {
  Unhook();
  DestroyDialog();
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::GetPageInfo(PROPPAGEINFO* info) {
  if (info == nullptr) return E_POINTER;
  // sizeof counts bytes with the terminator: 8 characters of 2 bytes, 16 in all. The caller frees
  // the string.
  auto* title = static_cast<LPOLESTR>(CoTaskMemAlloc(sizeof kPageTitle));
  if (title == nullptr) return E_OUTOFMEMORY;
  std::memcpy(title, kPageTitle, sizeof kPageTitle);
  const LONG units = GetDialogBaseUnits();
  info->cb = sizeof *info;
  info->pszTitle = title;
  // Converts dialog units to pixels: 4 horizontal units make one base width and 8 vertical units
  // one base height. With a base of 8 by 16, 100 units give 200 pixels either way.
  info->size.cx = MulDiv(PAGE_WIDTH_DLU, LOWORD(units), 4);
  info->size.cy = MulDiv(PAGE_HEIGHT_DLU, HIWORD(units), 8);
  info->pszDocString = nullptr;
  info->pszHelpFile = nullptr;
  info->dwHelpContext = 0;
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::SetObjects(ULONG count, IUnknown** objects) {
  // The old filter is let go whatever follows, and a count of 0 is how a frame asks for just that.
  filter_.Reset();
  if (count == 0) return S_OK;
  if (objects == nullptr) return E_POINTER;
  // The first object that offers the settings interface is taken and the rest are ignored.
  for (ULONG i = 0; i < count && !filter_; ++i) {
    if (objects[i] != nullptr) objects[i]->QueryInterface(IID_ISoftEncoderSettings, filter_.ReleaseAndGetVoidAddress());
  }
  if (!filter_) return E_NOINTERFACE;
  // An open dialog gets the new filter's values, but its controls are not reshaped here.
  if (dialog_ != nullptr) ShowSettings(dialog_, FilterSettings());
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::Show(UINT command) {
  if (dialog_ == nullptr) return E_UNEXPECTED;
  ShowWindow(dialog_, static_cast<int>(command));
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::Move(LPCRECT rect) {
  if (rect == nullptr) return E_POINTER;
  if (dialog_ == nullptr) return E_UNEXPECTED;
  MoveWindow(dialog_, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, TRUE);
  return S_OK;
}

STDMETHODIMP SoftEncoderPage::IsPageDirty() {
  if (dialog_ == nullptr || !filter_) return S_FALSE;
  const SoftEncoderSettings now = FilterSettings();
  // Reading starts from the filter's own values, so a missing control cannot make the page look
  // dirty.
  const SoftEncoderSettings shown = ReadControls(dialog_, now);
  // Comparing bytes works because the fields are all 4 bytes wide, which leaves no padding between
  // them.
  return std::memcmp(&now, &shown, sizeof now) != 0 ? S_OK : S_FALSE;
}

STDMETHODIMP SoftEncoderPage::Apply() { return ApplyControls(); }

STDMETHODIMP SoftEncoderPage::Help(LPCOLESTR) { return E_NOTIMPL; }

// S_FALSE tells the frame that the key was not used here, so it handles the key itself.
STDMETHODIMP SoftEncoderPage::TranslateAccelerator(MSG*) { return S_FALSE; }

HRESULT SoftEncoderPage::ApplyControls() {
  if (dialog_ == nullptr || !filter_) return S_OK;
  const SoftEncoderSettings shown = ReadControls(dialog_, FilterSettings());
  ShowSliderValues(dialog_);
  // A refusal by the filter reaches the caller of Apply, while HostProc drops it.
  return filter_->SetSettings(&shown);
}

SoftEncoderSettings SoftEncoderPage::FilterSettings() {
  // These values stand when there is no filter to ask.
  SoftEncoderSettings s = DefaultSettings();
  if (filter_) filter_->GetSettings(&s);
  return s;
}

SoftEncoderBehaviour SoftEncoderPage::FilterBehaviour() {
  SoftEncoderBehaviour b = DefaultBehaviour();
  if (filter_) filter_->GetBehaviour(&b);
  return b;
}

void SoftEncoderPage::OnCommand(int id, int code) {
  switch (id) {
    case IDC_DEFAULTS:
      if (code == BN_CLICKED) {
        SoftEncoderSettings defaults = DefaultSettings();
        // No control shows this test mode, so it is carried over from the filter instead of being
        // reset with the visible settings.
        defaults.omitPps = FilterSettings().omitPps;
        ShowSettings(dialog_, defaults);
        MarkDirty();
      }
      return;
    case IDC_REVERT:
      // Afterwards the controls match the filter again, so nothing is reported as dirty.
      if (code == BN_CLICKED) ShowSettings(dialog_, FilterSettings());
      return;
    case IDC_PEAK_FROM_RATE:
      if (code == BN_CLICKED) {
        CopyRateToPeak(dialog_);
        MarkDirty();
      }
      return;
    case IDC_USAGE:
    case IDC_GOP:
    case IDC_BFRAMES:
    case IDC_ASPECT:
    case IDC_RATE_CONTROL:
      // Combo boxes also notify of focus and of opening the list; only a new selection is an edit.
      if (code == CBN_SELCHANGE) MarkDirty();
      return;
    default:
      if (code == BN_CLICKED) MarkDirty();
      return;
  }
}

void SoftEncoderPage::MarkDirty() {
  if (site_) site_->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

void SoftEncoderPage::Unhook() {
  // Makes repeated calls harmless, as when the destructor follows Deactivate.
  if (host_ == nullptr) return;
  RemoveWindowSubclass(host_, HostProc, kHostSubclassId);
  host_ = nullptr;
}

void SoftEncoderPage::DestroyDialog() {
  if (dialog_ != nullptr) DestroyWindow(dialog_);
  dialog_ = nullptr;
}

INT_PTR CALLBACK SoftEncoderPage::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG stores it, and some messages arrive earlier, hence the checks below.
  auto* page = reinterpret_cast<SoftEncoderPage*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG:
      page = reinterpret_cast<SoftEncoderPage*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, lParam);
      page->dialog_ = dialog;
      PreparePageControls(dialog);
      // Shaping comes first, so that the values go into the controls that the profile leaves in
      // place.
      ShapePage(dialog, page->FilterBehaviour());
      ShowSettings(dialog, page->FilterSettings());
      return TRUE;
    case WM_COMMAND:
      if (page != nullptr) page->OnCommand(LOWORD(wParam), HIWORD(wParam));
      return TRUE;
    // Trackbars report movement through this message and not through WM_COMMAND.
    case WM_HSCROLL:
      if (page != nullptr) {
        ShowSliderValues(dialog);
        page->MarkDirty();
      }
      return TRUE;
    case WM_NCDESTROY:
      // The dialog may also be destroyed along with its parent, without DestroyDialog, and the
      // page must not keep a dead handle.
      if (page != nullptr) page->dialog_ = nullptr;
      return FALSE;
    default:
      return FALSE;
  }
}

LRESULT CALLBACK SoftEncoderPage::HostProc(HWND host, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                           DWORD_PTR self) {
  auto* page = reinterpret_cast<SoftEncoderPage*>(self);
  if (message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The PSN_ codes are negative while the header's code is unsigned, hence the cast.
    if (header != nullptr && header->code == static_cast<UINT>(PSN_APPLY)) page->ApplyControls();
  } else if (message == WM_NCDESTROY) {
    // A subclass must be removed before its window is gone; this also clears host_, so a later
    // Deactivate does not touch the dead window.
    page->Unhook();
  }
  // Messages are passed on whether handled or not, so the host still does its own work on
  // PSN_APPLY.
  return DefSubclassProc(host, message, wParam, lParam);
}

}  // namespace soft_encoder
