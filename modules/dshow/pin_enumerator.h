// IEnumPins over a filter's fixed pins; holds a reference to the filter.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>

#include "common/com_ptr.h"

namespace dshow {

class BaseFilter;

class PinEnumerator final : public IEnumPins {
 public:
  PinEnumerator(BaseFilter* filter, int position);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumPins** copy) override;

 private:
  // Private, so that the object ends only through Release.
  ~PinEnumerator() = default;

  // Starts at 1, the reference of whoever created the enumerator.
  std::atomic<LONG> refs_{1};
  ComPtr<IBaseFilter> owner_;
  // Not counted itself: owner_ keeps the filter alive. Kept beside it because PinCount and PinAt
  // are not part of IBaseFilter.
  BaseFilter* filter_;
  int position_;
};

}  // namespace dshow
