// The four exports of a COM in-process server.
#include <windows.h>
#include <objbase.h>

#include "encoder/class_factory.h"
#include "encoder/module_state.h"
#include "encoder/registration.h"

// The instance handle is kept at process attach; other reasons need no work, and TRUE lets the
// load go on.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) soft_encoder::SetModuleInstance(instance);
  return TRUE;
}

extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  soft_encoder::ClassFactory* factory = soft_encoder::FactoryFor(clsid);
  if (factory == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  // The factory is static, so the reference taken here is the caller's and nothing has to be
  // released on failure.
  return factory->QueryInterface(iid, out);
}

// S_FALSE tells COM to keep the DLL loaded.
extern "C" HRESULT WINAPI DllCanUnloadNow() { return soft_encoder::ModuleInUse() ? S_FALSE : S_OK; }

extern "C" HRESULT WINAPI DllRegisterServer() { return soft_encoder::RegisterServer(); }

extern "C" HRESULT WINAPI DllUnregisterServer() { return soft_encoder::UnregisterServer(); }
