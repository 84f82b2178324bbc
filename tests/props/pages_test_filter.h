// A filter on the kit with no pins, for the paths where no property frame can
// be shown: it offers no ISpecifyPropertyPages at all, or a GetPages that
// fails after leaving an array in its result.
#pragma once

#include <windows.h>
#include <ocidl.h>

#include "modules/dshow/base_filter.h"

class PagesTestFilter : public dshow::BaseFilter, public ISpecifyPropertyPages {
 public:
  enum class Pages { None, FailingGetPages };
  explicit PagesTestFilter(Pages pages);
  ~PagesTestFilter() override;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return BaseFilter::QueryInterface(iid, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return BaseFilter::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BaseFilter::Release(); }
  // Fills *pages with one real page (the software encoder's) in task memory,
  // then answers E_FAIL: a caller must neither show nor free that array.
  STDMETHODIMP GetPages(CAUUID* pages) override;

  int PinCount() const override { return 0; }
  dshow::BasePin* PinAt(int) override { return nullptr; }

  int getPagesCalls() const { return getPagesCalls_; }
  // The array the failing GetPages left behind; the test frees it.
  void* leftArray() const { return leftArray_; }

 protected:
  HRESULT QueryFilterInterface(REFIID iid, void** out) override;

 private:
  const Pages pages_;
  int getPagesCalls_ = 0;
  void* leftArray_ = nullptr;
};
