#include "graph/pin_search.h"

#include "common/com_ptr.h"

HRESULT FindFreePin(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (filter == nullptr) return E_POINTER;
  ComPtr<IEnumPins> pins;
  HRESULT hr = filter->EnumPins(pins.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  ComPtr<IPin> candidate;
  while (pins->Next(1, candidate.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION found;
    if (FAILED(candidate->QueryDirection(&found)) || found != direction) continue;
    ComPtr<IPin> peer;
    // An unconnected pin makes ConnectedTo fail, so failure marks the pin as free; Detach then
    // passes its reference to the caller.
    if (FAILED(candidate->ConnectedTo(peer.ReleaseAndGetAddressOf()))) {
      *pin = candidate.Detach();
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT ConnectPinToFilter(IGraphBuilder* builder, IPin* outPin, IBaseFilter* downstream) {
  if (builder == nullptr || outPin == nullptr || downstream == nullptr) return E_POINTER;
  ComPtr<IPin> inPin;
  HRESULT hr = FindFreePin(downstream, PINDIR_INPUT, inPin.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  // The graph holds both filters, so the pins are joined directly. Connect
  // would go on to search the registered filters for one to put between pins
  // that refuse each other, and under Wine each such search keeps dozens of
  // registry handles for good. A refusal is answered as Connect answers pins
  // that nothing can join.
  hr = builder->ConnectDirect(outPin, inPin.get(), nullptr);
  return FAILED(hr) ? VFW_E_CANNOT_CONNECT : hr;
}

HRESULT ConnectFilterPair(IGraphBuilder* builder, IBaseFilter* upstream, IBaseFilter* downstream) {
  if (builder == nullptr || upstream == nullptr || downstream == nullptr) return E_POINTER;
  ComPtr<IPin> outPin;
  HRESULT hr = FindFreePin(upstream, PINDIR_OUTPUT, outPin.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  return ConnectPinToFilter(builder, outPin.get(), downstream);
}
