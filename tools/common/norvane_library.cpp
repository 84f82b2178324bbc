/*
 * Locates and loads Norvane.dll for the tools and turns each failure into a message the user can
 * act on. Load must succeed before the operation tables are requested, because CreateEncoder calls
 * its export pointer without checking it. The second interface is checked only when CreateEncoder2
 * asks for it.
 */
#include "tools/common/norvane_library.h"

#include "tools/common/wide_text.h"

namespace {

constexpr wchar_t kLibraryName[] = L"Norvane.dll";

// GetProcAddress answers a generic function pointer; the export's own type is
// reached through void(*)() so the compiler accepts the cast.
template <typename Fn>
Fn Export(HMODULE module, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace

std::string FindNorvaneLibrary() {
  wchar_t found[MAX_PATH];
  if (SearchPathW(nullptr, kLibraryName, nullptr, MAX_PATH, found, nullptr) == 0) return {};
  return WideToUtf8(found);
}

std::string NorvaneLibraryFolder() {
  const std::string library = FindNorvaneLibrary();
  // The + 1 keeps the separator: "C:\app\Norvane.dll" gives "C:\app\".
  return library.empty() ? ProgramFolder() : library.substr(0, library.find_last_of("\\/") + 1);
}

std::string WhereTheLibraryBelongs() {
  std::string program = ModulePath(nullptr);
  program.erase(0, program.find_last_of("\\/") + 1);
  return "keep " + program + " beside Norvane.dll, Pellmark.dll and Framewell.dll";
}

bool NorvaneLibrary::Load(std::string& error) {
  // Pointers from an earlier load are cleared along with the module, since they would point into a
  // library that may be gone.
  module_.Reset();
  createEncoder_ = nullptr;
  createEncoder2_ = nullptr;
  isOk_ = nullptr;
  module_ = ModuleHandle(LoadLibraryW(kLibraryName));
  if (!module_) {
    // Taken before the search below, whose own API call can overwrite the thread's last error.
    const DWORD code = GetLastError();
    const std::string found = FindNorvaneLibrary();
    if (found.empty())
      error = "Norvane.dll not found: " + WhereTheLibraryBelongs();
    else
      error = "Norvane.dll (" + found + ") could not be loaded: " + SystemErrorText(code) +
              "; the logging module Pellmark.dll must sit beside it";
    return false;
  }
  createEncoder_ = Export<NorvCreateEncoderFn>(module_.get(), "NORVCreateEncoder");
  isOk_ = Export<NorvIsOkFn>(module_.get(), "NORVIsOK");
  if (!createEncoder_ || !isOk_) {
    // path() reads the module handle, so the message is built before the Reset; a null handle
    // would name the running program instead.
    error = path() +
            " does not export NORVCreateEncoder and NORVIsOK: it is not Norvane.dll, or a broken build of it; " +
            WhereTheLibraryBelongs();
    module_.Reset();
    return false;
  }
  // May stay null without failing the load; HasSecondInterface and CreateEncoder2 test it.
  createEncoder2_ = Export<NorvCreateEncoder2Fn>(module_.get(), "NORVCreateEncoder2");
  return true;
}

bool NorvaneLibrary::CreateEncoder(EncoderOps& ops, std::string& error) const {
  // Starts from an empty table, so an operation the library leaves out is still null in the check
  // below, even when the result is NORV_OK.
  ops = EncoderOps{};
  const int32_t result = createEncoder_(&ops);
  if (result != NORV_OK || !ops.init || !ops.encode || !ops.getEncodedFrame || !ops.getSpsPps || !ops.close) {
    error = "NORVCreateEncoder answered " + std::to_string(result) + " and did not fill the operation table";
    return false;
  }
  return true;
}

bool NorvaneLibrary::CreateEncoder2(EncoderOps2& ops, std::string& error) const {
  if (!createEncoder2_) {
    const FileVersion lib = version();
    error = path() + " (version " + (lib.fileVersion.empty() ? std::string("unknown") : lib.fileVersion) +
            ") does not export NORVCreateEncoder2: it is older than the second interface; install a newer "
            "Norvane.dll with its companions";
    return false;
  }
  ops = EncoderOps2{};
  // Tells the library how large the caller's table is; the same field is read back afterwards as
  // the number of bytes filled, so it must be set after the clearing and before the call.
  ops.size = sizeof ops;
  const int32_t result = createEncoder2_(&ops);
  // A table filled short of this header's lacks operations this host calls.
  if (result != NORV_OK || ops.size < sizeof ops || !ops.open || !ops.encode || !ops.receive || !ops.getParameterSets ||
      !ops.getSessionFacts || !ops.close) {
    error = "NORVCreateEncoder2 answered " + std::to_string(result) + " and filled " + std::to_string(ops.size) +
            " of the " + std::to_string(sizeof ops) + " bytes of the second operation table";
    return false;
  }
  return true;
}

std::string NorvaneLibrary::path() const { return ModulePath(module_.get()); }
