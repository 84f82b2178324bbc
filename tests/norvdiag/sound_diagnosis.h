// What the shell finds of a sound filter and a sound library: the fixture
// the judging tests break one fact at a time.
#pragma once

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag_test {

norvdiag::Diagnosis SoundDiagnosis();

}  // namespace norvdiag_test
