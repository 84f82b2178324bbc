// What a bug report needs besides the filter's behaviour: the modules that
// take part (versions and paths), the system (Windows, display adapters and
// their drivers, the time of the run), and what NORVIsOK answers here and
// why. Plain data, filled by the Windows shell, reported by the pure code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norvdiag {

// Texts the system did not give are reported as this.
extern const char kUnknown[];

struct ModuleFacts {
  std::string name;  // "Norvane.dll"
  bool found = false;
  std::string path;         // where it is, or where it was looked for
  std::string fileVersion;  // kUnknown without a version resource
  std::string company;      // kUnknown when the resource names none
};

struct AdapterFacts {
  std::string name;           // "AMD Radeon HD 7700 Series"
  std::string deviceId;       // "PCI\VEN_1002&DEV_683D..."; kUnknown when absent
  bool primary = false;       // the primary display's adapter
  std::string driverVersion;  // kUnknown when the registry holds none
  std::string driverDate;     // as the registry writes it, kUnknown when absent
};

struct SystemFacts {
  std::string toolVersion;     // norvdiag's own file version
  std::string timeUtc;         // "2026-12-26T00:20:05Z"
  std::string timeLocal;       // "2026-12-26 01:20:05 +01:00"
  std::string windowsProduct;  // "Windows 10 Pro 22H2"; kUnknown when absent
  std::string windowsVersion;  // "10.0"
  int64_t windowsBuild = 0;
  std::string wineVersion;  // empty when not running under Wine
  std::vector<AdapterFacts> adapters;
};

struct InstallFacts {
  std::vector<ModuleFacts> modules;  // the tool, Norvane.dll, Pellmark.dll, Framewell.dll, the filter's DLL
  // The filter's DLL is the software encoder filter, not the driver's.
  bool softwareEncoder = false;
  bool probed = false;      // NORVIsOK was asked
  int32_t probeResult = 0;  // its answer, when probed
};

// What NORVIsOK's answer means on this install, for the report; empty when
// it was not asked.
std::string ProbeExplanation(const InstallFacts& install, bool driverKey, bool filterCreated);

// The verdict's text: "ok", "ok (software encoder, no hardware driver)" or
// "problems".
std::string VerdictText(bool problemsFound, const InstallFacts& install, bool driverKey);

}  // namespace norvdiag
