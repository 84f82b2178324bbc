// Stand-ins for Framewell.dll, each broken one way (chosen when built):
//  FAKE_FRAMEWELL_NO_FACTORY   the module lacks "DllGetClassObject_1";
//  FAKE_FRAMEWELL_NO_FILTER    the factory answers without a filter;
//  FAKE_FRAMEWELL_NO_SETTINGS  the filter lacks the private settings interface.
#include <windows.h>
#include <initguid.h>

#include "framewell.h"
#include "tests/reliability/fakes/pinless_filter.h"

#if defined(FAKE_FRAMEWELL_NO_FACTORY)

extern "C" int NotTheFactory() { return 0; }

#elif defined(FAKE_FRAMEWELL_NO_FILTER)

STDAPI DllGetClassObject_1(REFCLSID, REFIID, void** out) {
  if (out != nullptr) *out = nullptr;
  return E_OUTOFMEMORY;
}

#elif defined(FAKE_FRAMEWELL_NO_SETTINGS)

namespace {
PinlessFilter filter;
}

STDAPI DllGetClassObject_1(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualCLSID(clsid, CLSID_NorvPushSource)) return CLASS_E_CLASSNOTAVAILABLE;
  return filter.QueryInterface(iid, out);
}

#endif
