/*
 * Implements what both pin directions share: identity, the stored peer and media type, and the
 * answers to queries about them. SetConnection stores a connection and ClearConnection drops it; a
 * non-null peer_ is what marks the pin as connected. The COM methods here that touch the
 * connection take the filter's lock, while name and direction are fixed at construction and need
 * none.
 */
#include "modules/dshow/base_pin.h"

#include <cstring>
#include <new>

#include "common/win_handles.h"
#include "modules/dshow/base_filter.h"
#include "modules/dshow/media_type_enumerator.h"

namespace dshow {

BasePin::BasePin(BaseFilter& filter, const wchar_t* name, PIN_DIRECTION direction)
    : filter_(filter), direction_(direction) {
  lstrcpynW(name_, name, MAX_PIN_NAME);
}

BasePin::~BasePin() = default;

STDMETHODIMP BasePin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPin) return ShareInterface<IPin>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) BasePin::AddRef() { return filter_.AddRef(); }

STDMETHODIMP_(ULONG) BasePin::Release() { return filter_.Release(); }

HRESULT BasePin::GetMediaType(int, MediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT BasePin::CompleteConnect(IPin*) { return S_OK; }

HRESULT BasePin::SetConnection(IPin* peer, const AM_MEDIA_TYPE& mt) {
  // The type is copied first because that can fail; peer_ is then still unchanged, so the pin does
  // not look connected.
  HRESULT hr = type_.Set(mt);
  if (FAILED(hr)) return hr;
  peer_ = ComPtr<IPin>::Share(peer);
  return S_OK;
}

void BasePin::ClearConnection() {
  // The transport goes while peer_ and type_ are still set, so an override can use them.
  ReleaseTransport();
  peer_.Reset();
  type_.Clear();
}

STDMETHODIMP BasePin::Disconnect() {
  CriticalSectionLock hold(filter_.lock());
  if (filter_.state() != State_Stopped) return VFW_E_NOT_STOPPED;
  if (!peer_) return S_FALSE;
  BreakConnect();
  ClearConnection();
  return S_OK;
}

STDMETHODIMP BasePin::ConnectedTo(IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  CriticalSectionLock hold(filter_.lock());
  *pin = ComPtr<IPin>(peer_).Detach();
  return *pin != nullptr ? S_OK : VFW_E_NOT_CONNECTED;
}

STDMETHODIMP BasePin::ConnectionMediaType(AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return E_POINTER;
  CriticalSectionLock hold(filter_.lock());
  if (!peer_) {
    // Zeroed so that a caller who frees the type anyway finds null pointers in it.
    std::memset(mt, 0, sizeof *mt);
    return VFW_E_NOT_CONNECTED;
  }
  return type_.CopyTo(mt);
}

STDMETHODIMP BasePin::QueryPinInfo(PIN_INFO* info) {
  if (info == nullptr) return E_POINTER;
  info->pFilter = &filter_;
  // The caller owns this reference and must release pFilter.
  filter_.AddRef();
  info->dir = direction_;
  lstrcpynW(info->achName, name_, MAX_PIN_NAME);
  return S_OK;
}

STDMETHODIMP BasePin::QueryDirection(PIN_DIRECTION* direction) {
  if (direction == nullptr) return E_POINTER;
  *direction = direction_;
  return S_OK;
}

STDMETHODIMP BasePin::QueryId(LPWSTR* id) {
  if (id == nullptr) return E_POINTER;
  // Includes the terminator: the name "Out" needs (3 + 1) * 2 = 8 bytes. The caller frees the
  // block with CoTaskMemFree.
  size_t bytes = (lstrlenW(name_) + 1) * sizeof(wchar_t);
  *id = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (*id == nullptr) return E_OUTOFMEMORY;
  std::memcpy(*id, name_, bytes);
  return S_OK;
}

STDMETHODIMP BasePin::QueryAccept(const AM_MEDIA_TYPE* mt) {
  if (mt == nullptr) return E_POINTER;
  // Any answer but S_OK, failures included, becomes S_FALSE.
  return CheckMediaType(*mt) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP BasePin::EnumMediaTypes(IEnumMediaTypes** types) {
  if (types == nullptr) return E_POINTER;
  *types = new (std::nothrow) MediaTypeEnumerator(this, 0);
  return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP BasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

}  // namespace dshow
