#include "tools/norvdiag/core/bridge_facts.h"

namespace norvdiag {

namespace {

const char kFilterPrefix[] = "encoder filter (";

const ModuleFacts* Installed(const InstallFacts& install, const std::string& name) {
  for (const ModuleFacts& m : install.modules) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

bool Known(const std::string& version) { return !version.empty() && version != kUnknown; }

// "A", "A and B", "A, B and C".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i];
  }
  return text;
}

// "its PE header names amd64", "not a PE image", "truncated PE header".
std::string WhatItIs(const pe::ImageMachine& image) {
  return image.status == pe::ImageStatus::kMachine ? "its PE header names " + pe::Describe(image) : pe::Describe(image);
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
    helper.loads.push_back(path.empty() ? b.folder + name : path);
  }
  const std::string filter = FilterServerPath(install);
  helper.filterRegistered = !filter.empty();
  if (helper.filterRegistered) helper.loads.push_back(filter);
  return {host, helper};
}

std::string LoadsLine(const ProcessLoads& p) {
  std::string line = p.process;
  if (!p.path.empty()) line += " (" + std::to_string(p.bits) + "-bit, " + p.path + ")";
  if (!p.filterRegistered) return line + " loads " + Listed(p.loads) + "; no encoder filter is registered";
  std::vector<std::string> items = p.loads;
  if (!p.path.empty() && !items.empty()) items.back() = "the encoder filter's " + items.back();
  return line + " loads " + Listed(items);
}

std::vector<std::string> BridgeFindings(const BridgeFacts& b, const InstallFacts& install) {
  std::vector<std::string> out;
  if (!BridgeInstalled(b)) return out;
  const std::string failsEveryCall = "so every NORVIsOK and NORVInit of a 64-bit host fails";
  if (!b.helper.found)
    out.push_back(b.library.name + " is installed (" + b.library.path + ") but its 32-bit helper " + b.helper.name +
                  " is missing (" + b.helper.path + "), " + failsEveryCall);
  else if (!pe::IsMachine(b.helper.image, pe::kMachineI386))
    out.push_back("the bridge's helper " + b.helper.path + " is not a 32-bit (i386) program (" +
                  WhatItIs(b.helper.image) + "): " + b.library.name + " refuses to start it, " + failsEveryCall);
  if (!pe::IsMachine(b.library.image, pe::kMachineAmd64))
    out.push_back(b.library.name + " (" + b.library.path + ") is not a 64-bit (amd64) image (" +
                  WhatItIs(b.library.image) + "), so a 64-bit host cannot load it");
  // The 64-bit library loads its log writer from its own folder and works
  // on without it, silently: the 64-bit side's own failure lines are lost.
  if (!b.logging.found)
    out.push_back(b.logging.name + " is missing (" + b.logging.path + "): " + b.library.name +
                  " works without it, but writes none of its own lines (a helper that cannot start, ends or " +
                  "stops answering) to norv.log");
  const std::string version32 = InstalledVersion(install, "Norvane.dll");
  if (Known(b.library.fileVersion) && Known(version32) && b.library.fileVersion != version32)
    out.push_back(b.library.name + " is version " + b.library.fileVersion + " but the 32-bit Norvane.dll that serves " +
                  "its calls (" + InstalledPath(install, "Norvane.dll") + ") is version " + version32 +
                  ": the two halves of the bridge come from different releases, whose calls need not agree");
  return out;
}

std::vector<std::string> BridgeInformation(const BridgeFacts& b, const InstallFacts& install) {
  if (!BridgeInstalled(b))
    return {"no 64-bit bridge installed (no " + b.library.path + "): only 32-bit hosts can use this install"};
  if (!b.windows64) {
    std::vector<std::string> out = {
        "this Windows is 32-bit: no 64-bit host runs here, so the bridge's files are information only"};
    for (const std::string& finding : BridgeFindings(b, install))
      out.push_back("on a 64-bit Windows this would be a problem: " + finding);
    return out;
  }
  if (BridgeFindings(b, install).empty()) return {"the bridge is in place for 64-bit hosts"};
  return {};
}

}  // namespace norvdiag
