/*
 * Judges the bridge's files and words the problems found. Four checks give one Rule apiece, with
 * an empty problems list when the check passes; AddBridgeRules derives holds from that list and
 * appends the rules to the caller's table. BridgeInformation runs the same checks on a table of
 * its own, to tell a bridge in order from one with findings. Both first ask whether the 64-bit
 * library was found, so the checks may take its presence for granted.
 */
#include "tools/norvdiag/core/bridge_rules.h"

#include <utility>

namespace norvdiag {

namespace {

// InstalledVersion answers with an empty string for a module that was not found, so that counts as
// unknown too.
bool Known(const std::string& version) { return !version.empty() && version != kUnknown; }

// "its PE header names amd64", "not a PE image", "truncated PE header".
std::string WhatItIs(const pe::ImageMachine& image) {
  return image.status == pe::ImageStatus::kMachine ? "its PE header names " + pe::Describe(image) : pe::Describe(image);
}

const char kFailsEveryCall[] = "so every NORVIsOK and NORVInit of a 64-bit host fails";

Rule Helper(const BridgeFacts& b) {
  Rule r{RuleId::kBridgeHelper, "bridge helper"};
  // The header is judged only once the file was found, so a missing helper gives one problem and
  // not a second one about its image.
  if (!b.helper.found)
    r.problems.push_back(b.library.name + " is installed (" + b.library.path + ") but its 32-bit helper " +
                         b.helper.name + " is missing (" + b.helper.path + "), " + kFailsEveryCall);
  else if (!pe::IsMachine(b.helper.image, pe::kMachineI386))
    r.problems.push_back("the bridge's helper " + b.helper.path + " is not a 32-bit (i386) program (" +
                         WhatItIs(b.helper.image) + "): " + b.library.name + " refuses to start it, " +
                         kFailsEveryCall);
  return r;
}

Rule LibraryImage(const BridgeFacts& b) {
  Rule r{RuleId::kBridgeLibrary, "64-bit library"};
  if (!pe::IsMachine(b.library.image, pe::kMachineAmd64))
    r.problems.push_back(b.library.name + " (" + b.library.path + ") is not a 64-bit (amd64) image (" +
                         WhatItIs(b.library.image) + "), so a 64-bit host cannot load it");
  return r;
}

// The 64-bit library loads its log writer from its own folder and works
// on without it, silently: the 64-bit side's own failure lines are lost.
Rule Logging(const BridgeFacts& b) {
  Rule r{RuleId::kBridgeLogging, "64-bit logging"};
  if (!b.logging.found)
    r.problems.push_back(b.logging.name + " is missing (" + b.logging.path + "): " + b.library.name +
                         " works without it, but writes none of its own lines (a helper that cannot start, ends or " +
                         "stops answering) to norv.log");
  return r;
}

Rule Versions(const BridgeFacts& b, const InstallFacts& install) {
  Rule r{RuleId::kBridgeVersions, "bridge versions"};
  const std::string version32 = InstalledVersion(install, "Norvane.dll");
  if (Known(b.library.fileVersion) && Known(version32) && b.library.fileVersion != version32)
    r.problems.push_back(b.library.name + " is version " + b.library.fileVersion +
                         " but the 32-bit Norvane.dll that serves its calls (" + InstalledPath(install, "Norvane.dll") +
                         ") is version " + version32 +
                         ": the two halves of the bridge come from different releases, whose calls need not agree");
  return r;
}

std::vector<std::string> Findings(const BridgeFacts& b, const InstallFacts& install) {
  Rules rules;
  // Goes through the public function with a scratch table, so the information and the rule table
  // cannot disagree about what is a problem.
  AddBridgeRules(b, install, rules);
  std::vector<std::string> findings;
  for (const Rule& rule : rules) findings.insert(findings.end(), rule.problems.begin(), rule.problems.end());
  return findings;
}

}  // namespace

void AddBridgeRules(const BridgeFacts& b, const InstallFacts& install, Rules& table) {
  if (!BridgeInstalled(b)) return;
  // Taken by value because the elements of an initializer list are const, while the loop body
  // changes the rule and moves it away.
  for (Rule rule : {Helper(b), LibraryImage(b), Logging(b), Versions(b, install)}) {
    // Has to come before the move, after which rule.problems can no longer be relied on.
    rule.holds = rule.problems.empty();
    table.push_back(std::move(rule));
  }
}

std::vector<std::string> BridgeInformation(const BridgeFacts& b, const InstallFacts& install) {
  if (!BridgeInstalled(b))
    return {"no 64-bit bridge installed (no " + b.library.path + "): only 32-bit hosts can use this install"};
  const std::vector<std::string> findings = Findings(b, install);
  if (BridgeJudged(b)) {
    if (findings.empty()) return {"the bridge is in place for 64-bit hosts"};
    // With findings on a 64-bit Windows the answer is empty: they are problems there, not
    // information, so an empty answer does not mean that the bridge is in place.
    return {};
  }
  std::vector<std::string> out = {
      "this Windows is 32-bit: no 64-bit host runs here, so the bridge's files are information only"};
  for (const std::string& finding : findings) out.push_back("on a 64-bit Windows this would be a problem: " + finding);
  return out;
}

}  // namespace norvdiag
