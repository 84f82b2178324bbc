// Linked into a DLL that a host loads and frees again and again (the
// push-source module goes with every session): the static mingw runtime keeps
// a thread handle and an event for the loading thread that no unload returns.
// Pinning the module at its first load makes that cost once per process.
#include <windows.h>

namespace {

struct PinThisModule {
  PinThisModule() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(this), &self);
  }
} pinThisModule;

}  // namespace
