// Norvane.dll loaded the way a host loads it: LoadLibrary and the exports.
#pragma once

#include <windows.h>

#include "api/norvane.h"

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

 private:
  HMODULE module_ = nullptr;
};
