// Gathers the system's and the install's facts: Windows and Wine versions,
// display adapters with their drivers from EnumDisplayDevices and the
// registry, the time of the run, and the versions of the modules that take
// part, and the 64-bit bridge beside them.
#pragma once

#include <string>

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/core/system_facts.h"

namespace norvdiag {

void GatherSystemFacts(SystemFacts& facts);

// The modules' versions and paths; the filter's DLL from its registration.
void GatherModuleFacts(const FilterFacts& filter, InstallFacts& install);

// The 64-bit bridge beside the 32-bit Norvane.dll found here, and whether
// this Windows runs 64-bit hosts at all.
void GatherBridgeFacts(BridgeFacts& bridge);

// Asks NORVIsOK of the Norvane.dll found here. Call it after the library's
// own run: its COM initialisation then meets no session of this process.
void ProbeLibrary(InstallFacts& install);

// norvdiag's version and that of the Norvane.dll found here, for --version.
std::string VersionText();

}  // namespace norvdiag
