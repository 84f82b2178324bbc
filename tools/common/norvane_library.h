// Norvane.dll loaded the way a host loads it: LoadLibrary by name, then the
// exports by name. Shared by norvenc and norvdiag. NORVCreateEncoder2 is
// optional: a library older than the second interface lacks it, and only a
// host that needs that interface is refused.
#pragma once

#include <cstdint>
#include <string>

#include "norvane.h"
#include "common/win_handles.h"
#include "tools/common/file_version.h"

class NorvaneLibrary {
 public:
  // False with error set (what failed and what to do) when the library or
  // one of its exports is missing.
  bool Load(std::string& error);
  // NORVIsOK's answer: 0 when the hardware encoder can be used.
  int32_t IsOk() const { return isOk_(); }
  // NORVCreateEncoder into ops; false with error set when it refuses.
  bool CreateEncoder(EncoderOps& ops, std::string& error) const;
  // Whether the library has the second interface (NORVCreateEncoder2).
  bool HasSecondInterface() const { return createEncoder2_ != nullptr; }
  // NORVCreateEncoder2 into ops, every operation filled; false with error
  // set (what is missing and what to do) when the library lacks the export
  // or does not fill the table.
  bool CreateEncoder2(EncoderOps2& ops, std::string& error) const;
  // Where the loaded library lives.
  std::string path() const;
  FileVersion version() const { return ReadFileVersion(path()); }
  // Leaves the library loaded for the rest of the process, for a thread that
  // may still be inside it.
  void KeepLoaded() { module_.Release(); }

 private:
  ModuleHandle module_;
  NorvCreateEncoderFn createEncoder_ = nullptr;
  NorvCreateEncoder2Fn createEncoder2_ = nullptr;
  NorvIsOkFn isOk_ = nullptr;
};

// Where LoadLibrary("Norvane.dll") finds the library from this program, by
// the DLL search path (the program's own folder first); empty when nowhere.
std::string FindNorvaneLibrary();
// The folder of the Norvane.dll this program uses, with its trailing
// separator: where it loads its companions from, and the install's folder
// for everything beside it (the 64-bit bridge's x64 folder and helper). The
// program's own folder, where the library belongs, when it is nowhere.
std::string NorvaneLibraryFolder();

// "keep norvdiag.exe beside Norvane.dll, Pellmark.dll and Framewell.dll",
// with the running program's own name.
std::string WhereTheLibraryBelongs();
