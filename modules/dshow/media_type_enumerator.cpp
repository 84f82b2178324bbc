/*
 * Walks a pin's type list by index, asking the pin for each entry when it is needed instead of
 * keeping a list. Next and Skip advance the shared position, and any answer from the pin other
 * than S_OK counts as the end.
 */
#include "modules/dshow/media_type_enumerator.h"

#include <new>

#include "modules/dshow/base_filter.h"
#include "modules/dshow/base_pin.h"

namespace dshow {

MediaTypeEnumerator::MediaTypeEnumerator(BasePin* pin, int position)
    : owner_(ComPtr<IPin>::Share(pin)), pin_(pin), position_(position) {}

STDMETHODIMP MediaTypeEnumerator::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IEnumMediaTypes) return ShareInterface<IEnumMediaTypes>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) MediaTypeEnumerator::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) MediaTypeEnumerator::Release() {
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP MediaTypeEnumerator::Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) {
  if (types == nullptr) return E_POINTER;
  // Without fetched, a caller asking for several could not tell how many it got.
  if (fetched == nullptr && count != 1) return E_INVALIDARG;
  ULONG n = 0;
  HRESULT hr = S_OK;
  while (n < count) {
    MediaType mt;
    if (pin_->GetMediaType(position_, &mt) != S_OK) break;
    types[n] = CreateTaskMediaType(mt.get());
    if (types[n] == nullptr) {
      hr = E_OUTOFMEMORY;
      break;
    }
    ++n;
    ++position_;
  }
  if (FAILED(hr)) {
    // Frees what was made and steps back, so the call can be repeated. With n at 2 and the
    // position at 5, it ends at 0 and 3.
    for (; n > 0; --position_) DeleteTaskMediaType(types[--n]);
  }
  if (fetched != nullptr) *fetched = n;
  if (FAILED(hr)) return hr;
  return n == count ? S_OK : S_FALSE;
}

STDMETHODIMP MediaTypeEnumerator::Skip(ULONG count) {
  for (; count > 0; --count) {
    MediaType mt;
    if (pin_->GetMediaType(position_, &mt) != S_OK) return S_FALSE;
    ++position_;
  }
  return S_OK;
}

STDMETHODIMP MediaTypeEnumerator::Reset() {
  position_ = 0;
  return S_OK;
}

// The copy continues from the current position and then moves independently.
STDMETHODIMP MediaTypeEnumerator::Clone(IEnumMediaTypes** copy) {
  if (copy == nullptr) return E_POINTER;
  *copy = new (std::nothrow) MediaTypeEnumerator(pin_, position_);
  return *copy != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace dshow
