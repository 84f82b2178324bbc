// The diagnosis said two ways: a readable text for stdout and JSON for tools.
#pragma once

#include <string>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

std::string TextReport(const Diagnosis& diagnosis);
std::string JsonReport(const Diagnosis& diagnosis);

}  // namespace norvdiag
