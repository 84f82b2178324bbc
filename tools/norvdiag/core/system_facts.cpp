/*
 * Words the probe's answer and the verdict from facts gathered elsewhere; both functions are pure
 * and read nothing from the system.
 */
#include "tools/norvdiag/core/system_facts.h"

namespace norvdiag {

// The header's extern declaration gives this constant external linkage; without it, a const at
// namespace scope would be private to this file.
const char kUnknown[] = "unknown";

std::string ProbeExplanation(const InstallFacts& install, bool driverKey, bool filterCreated) {
  if (!install.probed) return {};
  const std::string answered = "NORVIsOK answered " + std::to_string(install.probeResult);
  if (install.probeResult == 0) return answered + ": the encoder filter can be created and added to a graph";
  // Must precede the plain test for the missing key, which would otherwise report an expected
  // answer as a fault.
  if (!driverKey && install.softwareEncoder)
    return answered +
           ": it looks for the hardware driver's service key HKLM\\SYSTEM\\CurrentControlSet\\Services\\amdagp, "
           "which only the graphics driver installs; the software encoder filter registered here serves every "
           "session all the same, so this answer is expected and no problem";
  if (!driverKey)
    return answered +
           ": the hardware driver's service key HKLM\\SYSTEM\\CurrentControlSet\\Services\\amdagp is missing";
  if (!filterCreated) return answered + ": the encoder filter cannot be created";
  return answered + ": the encoder filter could not be added to a graph (norv.log says why)";
}

std::string VerdictText(bool problemsFound, const InstallFacts& install, bool driverKey) {
  if (problemsFound) return "problems";
  // Reached without problems only, so a software encoder never masks one.
  if (install.softwareEncoder && !driverKey) return "ok (software encoder, no hardware driver)";
  return "ok";
}

}  // namespace norvdiag
