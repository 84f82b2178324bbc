/*
 * Reports memory that ran out as a single problem, naming the work it interrupted and the picture
 * size; otherwise the list is empty.
 */
#include "tools/norvdiag/core/own_problems.h"

namespace norvdiag {

std::vector<std::string> OwnProblems(const Diagnosis& d) {
  std::vector<std::string> problems;
  if (!d.outOfMemory.empty())
    problems.push_back("norvdiag ran out of memory while " + d.outOfMemory + " (" + std::to_string(d.width) + "x" +
                       std::to_string(d.height) +
                       "), so that part is not judged; a smaller --size or fewer --frames may fit");
  return problems;
}

}  // namespace norvdiag
