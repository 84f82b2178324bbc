// An in-process COM server of two classes that fail on purpose: a filter that
// refuses to join a graph, and a graph that has no IMediaControl. Static
// objects only, so the module holds nothing once COM frees it.
#include <initguid.h>

#include "tests/reliability/fakes/refusing_server.h"

#include <strmif.h>

#include "tests/reliability/fakes/pinless_filter.h"

namespace {

PinlessFilter joinRefusing;

// IGraphBuilder whose only working part is IUnknown: the library asks it for
// IMediaControl first and gives up there.
class ControlLessGraph : public IGraphBuilder {
 public:
  // A request for IMediaControl falls through to E_NOINTERFACE, 0x80004002, the code that the
  // opening's error line in classes_test.cpp ends with.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IFilterGraph) || IsEqualIID(iid, IID_IGraphBuilder)) {
      *out = static_cast<IGraphBuilder*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The count moves but nothing is destroyed at any value, since the object is static.
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }
  // The probe's case in classes_test.cpp gets as far as adding a filter, and this failure is what
  // makes it log that the filter could not be added.
  STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
  STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
  STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }
  STDMETHODIMP Connect(IPin*, IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP Render(IPin*) override { return E_NOTIMPL; }
  STDMETHODIMP RenderFile(LPCWSTR, LPCWSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(LPCWSTR, LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
  STDMETHODIMP SetLogFile(DWORD_PTR) override { return E_NOTIMPL; }
  STDMETHODIMP Abort() override { return E_NOTIMPL; }
  STDMETHODIMP ShouldOperationContinue() override { return E_NOTIMPL; }

 private:
  volatile LONG refs_ = 1;
} controlLessGraph;

// Gives out the one object it was built with instead of making new ones, so clients of a class
// share its state and its count. The factory is static too, hence the constant counts below.
class Factory : public IClassFactory {
 public:
  explicit Factory(IUnknown* object) : object_(object) {}
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    // An aggregated object would have to pass its IUnknown calls on to the outer one, which a
    // shared static object cannot do.
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    // This both checks the interface and takes the caller's reference; an interface the object
    // lacks fails the creation with E_NOINTERFACE.
    return object_->QueryInterface(iid, out);
  }
  // No lock count is needed, because DllCanUnloadNow refuses whatever the locks are.
  STDMETHODIMP LockServer(BOOL) override { return S_OK; }

 private:
  IUnknown* object_;
};

Factory joinRefusingFactory(&joinRefusing);
Factory controlLessGraphFactory(&controlLessGraph);

}  // namespace

// Picks the factory by class and lets its QueryInterface check the interface asked for. The result
// is cleared first, so an unknown class leaves null behind.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // A PinlessFilter starts out accepting a join, so the refusal is set before a factory is handed
  // out and no client can reach the filter without it. E_FAIL is the 0x80004005 in the expected
  // error line.
  joinRefusing.joinResult = E_FAIL;
  if (IsEqualCLSID(clsid, CLSID_JoinRefusingFilter)) return joinRefusingFactory.QueryInterface(iid, out);
  if (IsEqualCLSID(clsid, CLSID_ControlLessGraph)) return controlLessGraphFactory.QueryInterface(iid, out);
  return CLASS_E_CLASSNOTAVAILABLE;
}

// Pointers to the static objects stay valid while COM is in use, as a request to free unused
// libraries does not unload the module.
STDAPI DllCanUnloadNow() { return S_FALSE; }
