/*
 * Walks a filter's pins by index, asking the filter for its pin count and pins as it goes instead
 * of keeping a list. Next, Skip and Reset move one shared cursor, and Clone starts a separate
 * enumerator at the same place. The object counts its own references and deletes itself when the
 * last one is released.
 */
#include "modules/dshow/pin_enumerator.h"

#include <new>

#include "modules/dshow/base_filter.h"
#include "modules/dshow/base_pin.h"

namespace dshow {

PinEnumerator::PinEnumerator(BaseFilter* filter, int position)
    : owner_(ComPtr<IBaseFilter>::Share(filter)), filter_(filter), position_(position) {}

STDMETHODIMP PinEnumerator::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IEnumPins) return ShareInterface<IEnumPins>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) PinEnumerator::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) PinEnumerator::Release() {
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP PinEnumerator::Next(ULONG count, IPin** pins, ULONG* fetched) {
  if (pins == nullptr) return E_POINTER;
  // Without fetched a caller could not tell how many pins of a larger request were stored; for one
  // pin the return code says it.
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  ULONG n = 0;
  while (n < count && position_ < filter_->PinCount()) {
    ShareInterface<IPin>(filter_->PinAt(position_++), reinterpret_cast<void**>(&pins[n++]));
  }
  if (fetched != nullptr) *fetched = n;
  return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP PinEnumerator::Skip(ULONG count) {
  int left = filter_->PinCount() - position_;
  // Going past the end stops at the end: with one pin and position_ 0, Skip(2) leaves position_ at
  // 1 and returns S_FALSE.
  if (count > static_cast<ULONG>(left)) {
    position_ = filter_->PinCount();
    return S_FALSE;
  }
  position_ += static_cast<int>(count);
  return S_OK;
}

STDMETHODIMP PinEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

STDMETHODIMP PinEnumerator::Clone(IEnumPins** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = new (std::nothrow) PinEnumerator(filter_, position_);
  return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dshow
