// What kept norvdiag itself from judging a part of the install, said as
// problems beside those of FindProblems: the report lists them, and the
// tool exits as a diagnosis that could not run. Pure code.
#pragma once

#include <string>
#include <vector>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

std::vector<std::string> OwnProblems(const Diagnosis& diagnosis);

}  // namespace norvdiag
