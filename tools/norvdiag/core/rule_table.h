// The table of every rule the diagnosis judged, in the order of the
// contracts section, each with the problems it names: the contracts section
// (contracts.h) and the problems (problems.h) are both derived from it.
// Pure code.
#pragma once

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/core/rule.h"

namespace norvdiag {

// The filter's rules; past a filter that was created, the stream's and the
// library's; the bridge's where they harm a host (a 64-bit Windows).
Rules RuleTable(const Diagnosis& diagnosis);

}  // namespace norvdiag
