// The filter's property page. Its dialog is a child of the window that
// Activate is given, so the frame holds page host -> page dialog -> controls.
// Apply and OK set the filter from the controls, idempotently: through
// IPropertyPage::Apply where the frame calls it, and through the PSN_APPLY
// notification that its host window receives, for frames that never call
// Apply (Wine's). The filter's behaviour profile may leave controls out or
// make them static texts; a field whose control is not there as its kind
// keeps the value the filter holds.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include <atomic>

#include "common/com_ptr.h"
#include "encoder/module_state.h"
#include "encoder/soft_encoder_settings.h"

namespace soft_encoder {

class SoftEncoderPage final : public IPropertyPage {
 public:
  static HRESULT Create(REFIID iid, void** out);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP SetPageSite(IPropertyPageSite* site) override;
  STDMETHODIMP Activate(HWND parent, LPCRECT rect, BOOL modal) override;
  STDMETHODIMP Deactivate() override;
  STDMETHODIMP GetPageInfo(PROPPAGEINFO* info) override;
  STDMETHODIMP SetObjects(ULONG count, IUnknown** objects) override;
  STDMETHODIMP Show(UINT command) override;
  STDMETHODIMP Move(LPCRECT rect) override;
  STDMETHODIMP IsPageDirty() override;
  STDMETHODIMP Apply() override;
  STDMETHODIMP Help(LPCOLESTR helpDir) override;
  STDMETHODIMP TranslateAccelerator(MSG* msg) override;

 private:
  SoftEncoderPage() = default;
  ~SoftEncoderPage();

  static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK HostProc(HWND host, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR self);

  // The controls into the filter's settings.
  HRESULT ApplyControls();
  SoftEncoderSettings FilterSettings();
  // The profile in force, which says what the page leaves out or replaces.
  SoftEncoderBehaviour FilterBehaviour();
  void OnCommand(int id, int code);
  void MarkDirty();
  void Unhook();
  void DestroyDialog();

  ModuleObject module_;
  std::atomic<LONG> refs_{1};
  ComPtr<IPropertyPageSite> site_;
  ComPtr<ISoftEncoderSettings> filter_;
  HWND dialog_ = nullptr;
  HWND host_ = nullptr;
};

}  // namespace soft_encoder
