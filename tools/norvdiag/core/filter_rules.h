// The filter's rules: that every call into it returned, its driver key, its
// class's threading model, its creation, its pins, its property pages and
// the page's controls. Pure code.
#pragma once

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/core/rule.h"

namespace norvdiag {

// Only the rules the diagnosis got far enough to examine: nothing past the
// creation of a filter that was not created, nor past its pages when it
// offers none.
void AddFilterRules(const Diagnosis& diagnosis, Rules& table);

}  // namespace norvdiag
