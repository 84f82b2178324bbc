// Norvane.dll loaded the way a host loads it: LoadLibrary and the exports.
#pragma once

#include <windows.h>

#include "norvane.h"
#include "session_held.h"

class NorvaneLibrary {
 public:
  NorvaneLibrary();
  ~NorvaneLibrary();
  NorvaneLibrary(const NorvaneLibrary&) = delete;
  NorvaneLibrary& operator=(const NorvaneLibrary&) = delete;

  bool loaded() const { return module_ != nullptr && createEncoder != nullptr && isOk != nullptr; }
  HMODULE module() const { return module_; }

  NorvCreateEncoderFn createEncoder = nullptr;
  NorvIsOkFn isOk = nullptr;
  NorvSessionHeldFn sessionHeld = nullptr;  // for the bridge's helper
  NorvCreateEncoder2Fn createEncoder2 = nullptr;

 private:
  HMODULE module_ = nullptr;
};
