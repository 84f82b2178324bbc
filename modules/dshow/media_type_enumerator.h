// IEnumMediaTypes over a pin's GetMediaType list; holds a reference to the pin.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>

#include "common/com_ptr.h"

namespace dshow {

class BasePin;

class MediaTypeEnumerator final : public IEnumMediaTypes {
 public:
  MediaTypeEnumerator(BasePin* pin, int position);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override;
  STDMETHODIMP Skip(ULONG count) override;
  STDMETHODIMP Reset() override;
  STDMETHODIMP Clone(IEnumMediaTypes** copy) override;

 private:
  // Private, so that the object goes through Release and not by a direct delete or on the stack.
  ~MediaTypeEnumerator() = default;

  // Starts at 1, the creator's reference.
  std::atomic<LONG> refs_{1};
  ComPtr<IPin> owner_;
  // The same pin as owner_, typed to reach GetMediaType; owner_ keeps it alive.
  BasePin* pin_;
  // Index of the next type to hand out.
  int position_;
};

}  // namespace dshow
