#include "tools/norvdiag/core/contracts.h"

#include "tools/norvdiag/core/rule_table.h"

namespace norvdiag {

namespace {

// A call that did not return is named among the problems and in its own
// place of the report; the bridge has its own part of the report.
bool Listed(RuleId id) {
  switch (id) {
    case RuleId::kCallsReturn:
    case RuleId::kBridgeHelper:
    case RuleId::kBridgeLibrary:
    case RuleId::kBridgeLogging:
    case RuleId::kBridgeVersions:
      return false;
    default:
      return true;
  }
}

}  // namespace

std::vector<Contract> Contracts(const Diagnosis& d) {
  std::vector<Contract> contracts;
  for (const Rule& rule : RuleTable(d)) {
    if (Listed(rule.id)) contracts.push_back({rule.name, rule.expected, rule.found, rule.holds});
  }
  return contracts;
}

}  // namespace norvdiag
