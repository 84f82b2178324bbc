// Which of the facts break something the library relies on, each said as one
// sentence that names the cause.
#pragma once

#include <string>
#include <vector>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

std::vector<std::string> FindProblems(const Diagnosis& diagnosis);

// Whether the encoder's own stream meets every assumption the library makes
// of it (its part of FindProblems is empty).
bool StreamAssumptionsHold(const StreamRun& run);

// Whether the frames Norvane.dll delivered are the access units of the
// encoder's own stream, each with the sets it needs (their part of
// FindProblems is empty).
bool LibraryFramesAreTheAccessUnits(const LibraryFacts& library, const StreamRun& run);

}  // namespace norvdiag
