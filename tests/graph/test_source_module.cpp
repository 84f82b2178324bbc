// Stand-ins for Framewell.dll, each failing graph assembly in one way; built
// once per variant (NORV_SOURCE_VARIANT) into a folder of its own:
//   1 no factory export        2 the factory returns no filter
//   3 the filter lacks the private interface
//   4 the query for it answers S_FALSE (with a pointer)
//   5 the filter works but has no pins
// LastSession answers what the filter was given through its private interface.
#include <windows.h>
#include <initguid.h>

#include <new>

#include "framewell.h"
#include "modules/dshow/base_filter.h"

namespace {

void* lastSession = nullptr;

class TestSource : public dshow::BaseFilter, public IPushSourceSettings {
 public:
  TestSource() : BaseFilter(CLSID_NorvPushSource) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return BaseFilter::QueryInterface(iid, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return BaseFilter::AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return BaseFilter::Release(); }
  STDMETHODIMP SetSession(void* session) override {
    lastSession = session;
    return S_OK;
  }

  int PinCount() const override { return 0; }
  dshow::BasePin* PinAt(int) override { return nullptr; }

 protected:
  HRESULT QueryFilterInterface(REFIID iid, void** out) override {
    if (NORV_SOURCE_VARIANT == 3 || iid != IID_IPushSourceSettings) return E_NOINTERFACE;
    dshow::ShareInterface<IPushSourceSettings>(this, out);
    return NORV_SOURCE_VARIANT == 4 ? S_FALSE : S_OK;
  }
};

}  // namespace

extern "C" void* LastSession() { return lastSession; }

#if NORV_SOURCE_VARIANT != 1
STDAPI DllGetClassObject_1(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (NORV_SOURCE_VARIANT == 2 || clsid != CLSID_NorvPushSource) return CLASS_E_CLASSNOTAVAILABLE;
  auto* filter = new (std::nothrow) TestSource;
  if (filter == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}
#endif
