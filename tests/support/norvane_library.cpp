/*
 * Loads the DLL for the object's lifetime and looks up its exports; a failed load or missing
 * export leaves that pointer null. The pointers must not be called after the destructor frees the
 * module.
 */
#include "tests/support/norvane_library.h"

NorvaneLibrary::NorvaneLibrary() : module_(LoadLibraryW(L"Norvane.dll")) {
  if (module_ == nullptr) return;
  createEncoder =
      reinterpret_cast<NorvCreateEncoderFn>(reinterpret_cast<void*>(GetProcAddress(module_, "NORVCreateEncoder")));
  isOk = reinterpret_cast<NorvIsOkFn>(reinterpret_cast<void*>(GetProcAddress(module_, "NORVIsOK")));
  createEncoder2 =
      reinterpret_cast<NorvCreateEncoder2Fn>(reinterpret_cast<void*>(GetProcAddress(module_, "NORVCreateEncoder2")));
  sessionHeld =
      reinterpret_cast<NorvSessionHeldFn>(reinterpret_cast<void*>(GetProcAddress(module_, kSessionHeldExport)));
}

NorvaneLibrary::~NorvaneLibrary() {
  if (module_ != nullptr) FreeLibrary(module_);
}
