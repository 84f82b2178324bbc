// Norvane.dll loaded the way a host loads it: LoadLibrary, then the two
// exports by name.
#pragma once

#include <string>

#include "api/norvane.h"
#include "common/win_handles.h"

class NorvaneLoader {
 public:
  // False with error set (what failed and what to do) when the library or
  // one of its exports is missing.
  bool Load(std::string& error);
  // NORVIsOK's answer: 0 when the hardware encoder can be used.
  int32_t IsOk() const { return isOk_(); }
  // NORVCreateEncoder into ops; false with error set when it refuses.
  bool CreateEncoder(EncoderOps& ops, std::string& error) const;
  // Where the loaded library lives.
  std::string path() const;

 private:
  ModuleHandle module_;
  NorvCreateEncoderFn createEncoder_ = nullptr;
  NorvIsOkFn isOk_ = nullptr;
};
