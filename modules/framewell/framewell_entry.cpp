// Framewell.dll's one export: makes the push-source filter.
#include <new>

#include "framewell.h"
#include "push_source_filter.h"

STDAPI DllGetClassObject_1(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (clsid != CLSID_NorvPushSource) return CLASS_E_CLASSNOTAVAILABLE;
  auto* filter = new (std::nothrow) PushSourceFilter;
  if (filter == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = filter->QueryInterface(iid, out);
  // Drops the creation reference: the one QueryInterface added then keeps the filter alive, while
  // a refused iid destroys it here.
  filter->Release();
  return hr;
}
