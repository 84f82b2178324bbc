// The DLL's own state: its instance handle, and the objects and server locks
// that keep it loaded.
#pragma once

#include <windows.h>

namespace soft_encoder {

HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// Every COM object of the DLL counts itself for its whole life.
void ObjectCreated();
void ObjectDestroyed();
void LockModule(bool lock);
bool ModuleInUse();

// RAII member for the objects' constructors and destructors.
class ModuleObject {
 public:
  ModuleObject() { ObjectCreated(); }
  ~ModuleObject() { ObjectDestroyed(); }
  ModuleObject(const ModuleObject&) = delete;
  ModuleObject& operator=(const ModuleObject&) = delete;
};

}  // namespace soft_encoder
