// The diagnosis as a table: for each contract the library relies on, what it
// expects, what the filter showed, and whether that holds. Contracts that
// are only reported (time stamps, delay, delimiters and SEI, slices) always
// hold.
#pragma once

#include <string>
#include <vector>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

struct Contract {
  std::string name;
  std::string expected;
  std::string found;
  bool holds;
};

// The rules of the filter, its stream and the library's runs that the
// diagnosis got far enough to examine, in the table's order.
std::vector<Contract> Contracts(const Diagnosis& diagnosis);

}  // namespace norvdiag
