/*
 * Picks a static factory by class id and creates objects through the function pointer it holds.
 */
#include "encoder/class_factory.h"

#include "encoder/module_state.h"
#include "encoder/soft_encoder_filter.h"
#include "encoder/soft_encoder_page.h"

namespace soft_encoder {

namespace {
// A constexpr constructor with constant arguments makes both factories ready before any dynamic
// initialiser runs.
ClassFactory filterFactory(&SoftEncoderFilter::Create);
ClassFactory pageFactory(&SoftEncoderPage::Create);
}  // namespace

ClassFactory* FactoryFor(REFCLSID clsid) {
  if (clsid == CLSID_AtiVideoEncoder) return &filterFactory;
  if (clsid == CLSID_SoftEncoderPage) return &pageFactory;
  return nullptr;
}

STDMETHODIMP ClassFactory::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<IClassFactory*>(this);
  return S_OK;
}

// The factory is never destroyed by its references, so 2 here and 1 in Release are fixed answers,
// not counts; each reference is a module lock instead, and the two calls must balance.
STDMETHODIMP_(ULONG) ClassFactory::AddRef() {
  LockModule(true);
  return 2;
}

STDMETHODIMP_(ULONG) ClassFactory::Release() {
  LockModule(false);
  return 1;
}

STDMETHODIMP ClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  return create_(iid, out);
}

STDMETHODIMP ClassFactory::LockServer(BOOL lock) {
  LockModule(lock != FALSE);
  return S_OK;
}

}  // namespace soft_encoder
