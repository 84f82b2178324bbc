// Which of the facts break something the library relies on, each said as one
// sentence that names the cause: the problems of the rule table.
#pragma once

#include <string>
#include <vector>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

// In the order of the rules' ids, and within one rule as it says them.
std::vector<std::string> FindProblems(const Diagnosis& diagnosis);

}  // namespace norvdiag
