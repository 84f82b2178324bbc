// The IDispatch half of a dual interface (IMediaControl, IMediaEvent), not
// implemented, for test fakes that need only the interface's own methods.
#pragma once

#include <windows.h>
#include <oaidl.h>

template <typename DualInterface>
class NoDispatch : public DualInterface {
 public:
  STDMETHODIMP GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
};
