// The rules of the encoder's own stream: that every picture is taken and
// comes out, and what the library assumes of the samples (packaging, start
// codes, frames per picture, reordering, parameter sets, the IDR interval);
// time stamps, delay, delimiters and SEI, and slices are only reported, and
// always hold. Pure code.
#pragma once

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/core/rule.h"

namespace norvdiag {

// The stream's rules once it ran. Where a call of the stream did not
// return before its end (connecting, Pause, Run), the samples are not the
// stream's: the call names the cause, and these rules say no more.
void AddStreamRules(const Diagnosis& diagnosis, Rules& table);

// Whether the encoder's own stream meets every assumption the library makes
// of it: none of its rules names a problem.
bool StreamAssumptionsHold(const StreamRun& run);

}  // namespace norvdiag
