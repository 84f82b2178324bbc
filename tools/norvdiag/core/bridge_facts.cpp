/*
 * Looks up modules in the install's list and turns the bridge's facts into what a 64-bit host and
 * its helper load. WhoLoadsWhat builds the two entries and LoadsLine words one of them as a
 * sentence. The two share a layout: a registered filter's DLL is the helper's last load. A failed
 * lookup gives an empty string, which becomes a fallback path or a note that no filter is
 * registered.
 */
#include "tools/norvdiag/core/bridge_facts.h"

namespace norvdiag {

namespace {

const char kFilterPrefix[] = "encoder filter (";

// Returns a pointer into install.modules, valid while that list is unchanged; the first entry of
// the name wins.
const ModuleFacts* Installed(const InstallFacts& install, const std::string& name) {
  for (const ModuleFacts& m : install.modules) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

}  // namespace

std::string InstalledPath(const InstallFacts& install, const std::string& name) {
  const ModuleFacts* m = Installed(install, name);
  return m ? m->path : std::string();
}

std::string InstalledVersion(const InstallFacts& install, const std::string& name) {
  const ModuleFacts* m = Installed(install, name);
  return m && m->found ? m->fileVersion : std::string();
}

std::string FilterServerPath(const InstallFacts& install) {
  for (const ModuleFacts& m : install.modules) {
    // The minus one drops the terminating NUL that sizeof counts; a name shorter than the prefix
    // simply does not match.
    if (m.name.compare(0, sizeof kFilterPrefix - 1, kFilterPrefix) == 0) return m.path;
  }
  return {};
}

std::vector<ProcessLoads> WhoLoadsWhat(const BridgeFacts& b, const InstallFacts& install) {
  if (!BridgeInstalled(b)) return {};
  ProcessLoads host;
  host.process = "a 64-bit host";
  host.bits = 64;
  host.loads = {b.library.path, b.logging.path};
  ProcessLoads helper;
  helper.process = b.helper.name;
  helper.path = b.helper.path;
  helper.bits = 32;
  // The helper loads the 32-bit library from its own folder, and the
  // library its companions from there; the filter comes from its registration.
  for (const char* name : {"Norvane.dll", "Pellmark.dll", "Framewell.dll"}) {
    const std::string path = InstalledPath(install, name);
    // The folder ends with its separator, so "C:\App\" gives "C:\App\Norvane.dll" for a module the
    // list lacks.
    helper.loads.push_back(path.empty() ? b.folder + name : path);
  }
  const std::string filter = FilterServerPath(install);
  helper.filterRegistered = !filter.empty();
  // Has to stay the last push: LoadsLine names the last item as the filter's.
  if (helper.filterRegistered) helper.loads.push_back(filter);
  return {host, helper};
}

std::string LoadsLine(const ProcessLoads& p) {
  std::string line = p.process;
  if (!p.path.empty()) line += " (" + std::to_string(p.bits) + "-bit, " + p.path + ")";
  if (!p.filterRegistered) return line + " loads " + Listed(p.loads) + "; no encoder filter is registered";
  std::vector<std::string> items = p.loads;
  // An empty path marks the host, whose last load is no filter and keeps its plain name.
  if (!p.path.empty() && !items.empty()) items.back() = "the encoder filter's " + items.back();
  return line + " loads " + Listed(items);
}

}  // namespace norvdiag
