// One rule the library relies on, judged once: what the library expects,
// what the diagnosis found, whether that holds, and the sentences that say
// what breaks. The contracts section and the problems are both derived from
// the table of these rules (rule_table.h). Pure code.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace norvdiag {

// Every rule, declared in the order the report says their problems: a call
// into the filter that did not return, the filter as registered and
// created, its pins and page, the stream as the library takes it, the
// library's runs, the 64-bit bridge. The contracts section keeps the order
// in which the table lists the rules.
enum class RuleId {
  kCallsReturn,
  kDriverKey,
  kFilterCreated,
  kThreadingModel,
  kInputPin,
  kOutputPin,
  kPropertyPages,
  kPageControls,
  kStream,
  kTimeStamps,
  kDelay,
  kNalUnitsPerSample,
  kStartCodes,
  kFramesPerPicture,
  kDelimitersSei,
  kSlicesPerPicture,
  kReordering,
  kParameterSets,
  kIdrInterval,
  kLibrary,
  kBridgeHelper,
  kBridgeLibrary,
  kBridgeLogging,
  kBridgeVersions,
};

struct Rule {
  Rule(RuleId ruleId, std::string ruleName, std::string expectedText = {}, std::string foundText = {}, bool held = true)
      : id(ruleId),
        name(std::move(ruleName)),
        expected(std::move(expectedText)),
        found(std::move(foundText)),
        holds(held) {}

  RuleId id;
  std::string name;
  // What the contracts section shows; empty for a rule it does not list.
  std::string expected;
  std::string found;
  bool holds;
  // One sentence each, naming the cause and what goes wrong for the host.
  // Empty where the rule holds, and where another rule's sentence already
  // names the cause (a call that did not return, units hidden from the
  // library, a library that did not load).
  std::vector<std::string> problems;
};

using Rules = std::vector<Rule>;

// "3 pictures", "yes": the found texts' words.
inline std::string Count(int n, const char* what) { return std::to_string(n) + " " + what; }
inline const char* YesNo(bool value) { return value ? "yes" : "no"; }

}  // namespace norvdiag
