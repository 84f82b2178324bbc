/*
 * Gathers the problems of all rules into one list ordered by rule id; the stable sort keeps rules
 * with equal ids in table order.
 */
#include "tools/norvdiag/core/problems.h"

#include <algorithm>

#include "tools/norvdiag/core/rule_table.h"

namespace norvdiag {

std::vector<std::string> FindProblems(const Diagnosis& d) {
  Rules table = RuleTable(d);
  std::stable_sort(table.begin(), table.end(), [](const Rule& a, const Rule& b) { return a.id < b.id; });
  std::vector<std::string> problems;
  for (const Rule& rule : table) problems.insert(problems.end(), rule.problems.begin(), rule.problems.end());
  return problems;
}

}  // namespace norvdiag
