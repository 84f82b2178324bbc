// The report's part about 64-bit hosts: whether this Windows runs them, the
// files of the 64-bit bridge beside the 32-bit Norvane.dll (x64\Norvane.dll,
// x64\Pellmark.dll, x64\norvenc.exe and the 32-bit helper norvbridge32.exe)
// with their versions and the machines their PE headers name, and which
// process loads what. Plain data, filled by the Windows shell, judged by
// bridge_rules.h and reported by the pure code.
#pragma once

#include <string>
#include <vector>

#include "common/pe/pe_image.h"
#include "tools/norvdiag/core/system_facts.h"

namespace norvdiag {

// One file of the bridge.
struct BridgeFile {
  std::string name;  // "x64\Norvane.dll", "norvbridge32.exe"
  bool found = false;
  std::string path;         // the full path: where it is, or where it was looked for
  std::string fileVersion;  // kUnknown without a version resource
  std::string company;      // kUnknown when the resource names none
  pe::ImageMachine image;   // what its PE header says, when found
};

struct BridgeFacts {
  bool windows64 = false;     // this Windows runs 64-bit programs
  std::string nativeMachine;  // the system's own machine ("amd64", "i386", "arm64"); kUnknown
  bool wow64 = false;         // norvdiag (32-bit) runs under WoW64
  std::string detectedBy;     // the calls that told: "IsWow64Process2", ...
  std::string folder;         // the 32-bit Norvane.dll's folder, with its trailing separator
  BridgeFile library;         // x64\Norvane.dll, what a 64-bit host loads
  BridgeFile logging;         // x64\Pellmark.dll, beside it
  BridgeFile norvenc;         // x64\norvenc.exe
  BridgeFile helper;          // norvbridge32.exe beside the 32-bit DLLs, which serves its calls
};

// What one process of a 64-bit host's session loads, by full path.
struct ProcessLoads {
  std::string process;  // "a 64-bit host", "norvbridge32.exe"
  std::string path;     // the program's own file; empty for the host
  int bits = 0;
  std::vector<std::string> loads;
  bool filterRegistered = true;  // the helper's list ends with the filter's DLL
};

// A 64-bit host can use a bridge only where x64\Norvane.dll is installed.
inline bool BridgeInstalled(const BridgeFacts& b) { return b.library.found; }

// The files of the 32-bit side, by their names in the install's module list:
// the path of "Norvane.dll", "Pellmark.dll", "Framewell.dll"; the encoder
// filter's DLL as its registration names it ("encoder filter (...)").
// Empty when the list has none.
std::string InstalledPath(const InstallFacts& install, const std::string& name);
std::string InstalledVersion(const InstallFacts& install, const std::string& name);
std::string FilterServerPath(const InstallFacts& install);

// The 64-bit host and the helper, each with what it loads; empty without a
// bridge installed.
std::vector<ProcessLoads> WhoLoadsWhat(const BridgeFacts& bridge, const InstallFacts& install);
// One stated line: "a 64-bit host loads A and B".
std::string LoadsLine(const ProcessLoads& process);

}  // namespace norvdiag
