// What input and output pins share: identity, connection state and media-type
// enumeration. A pin lives inside its filter and counts its references there.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include "common/com_ptr.h"
#include "modules/dshow/media_type.h"

namespace dshow {

class BaseFilter;

class BasePin : public IPin {
 public:
  BasePin(BaseFilter& filter, const wchar_t* name, PIN_DIRECTION direction);
  virtual ~BasePin();
  BasePin(const BasePin&) = delete;
  BasePin& operator=(const BasePin&) = delete;

  // IUnknown: references are the filter's.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPin, the direction-neutral part.
  STDMETHODIMP Disconnect() override;
  STDMETHODIMP ConnectedTo(IPin** pin) override;
  STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP QueryPinInfo(PIN_INFO* info) override;
  STDMETHODIMP QueryDirection(PIN_DIRECTION* direction) override;
  STDMETHODIMP QueryId(LPWSTR* id) override;
  STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** types) override;
  STDMETHODIMP QueryInternalConnections(IPin** pins, ULONG* count) override;

  // S_OK when the pin takes this type. Called without the filter's lock: a
  // downstream filter may ask (QueryAccept) from any thread.
  virtual HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) = 0;
  // The pin's preferred types in order: S_OK, or VFW_S_NO_MORE_ITEMS past the last.
  virtual HRESULT GetMediaType(int index, MediaType* out);

  // State changes, called by the filter under its lock.
  virtual HRESULT Active() { return S_OK; }
  virtual void Inactive() {}

  BaseFilter& filter() const { return filter_; }
  const wchar_t* name() const { return name_; }
  PIN_DIRECTION direction() const { return direction_; }
  // The connection; it changes only while the filter is stopped.
  bool IsConnected() const { return static_cast<bool>(peer_); }
  IPin* peer() const { return peer_.get(); }
  const MediaType& connectionType() const { return type_; }

 protected:
  // The connection is made (peer and type set); a failure undoes it.
  virtual HRESULT CompleteConnect(IPin* peer);
  // The connection goes away (still set when called).
  virtual void BreakConnect() {}
  // The kit's own per-direction resources (allocator, peer's transport).
  virtual void ReleaseTransport() {}

  HRESULT SetConnection(IPin* peer, const AM_MEDIA_TYPE& mt);
  void ClearConnection();

 private:
  BaseFilter& filter_;
  wchar_t name_[MAX_PIN_NAME] = {};
  const PIN_DIRECTION direction_;
  ComPtr<IPin> peer_;
  MediaType type_;
};

}  // namespace dshow
