// One class factory per class of the DLL; static objects, so their
// references only count as server locks.
#pragma once

#include <windows.h>
#include <unknwn.h>

namespace soft_encoder {

class ClassFactory final : public IClassFactory {
 public:
  using CreateFunction = HRESULT (*)(REFIID iid, void** out);
  explicit constexpr ClassFactory(CreateFunction create) : create_(create) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  STDMETHODIMP LockServer(BOOL lock) override;

 private:
  CreateFunction create_;
};

// The factory of a class of this DLL, or null.
ClassFactory* FactoryFor(REFCLSID clsid);

}  // namespace soft_encoder
