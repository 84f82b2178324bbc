// The probe of the installed encoder filter: the driver's key, the class's
// registration, the filter itself, its pins and media types, its pages.
#pragma once

#include <strmif.h>

#include "common/com_ptr.h"
#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

// The driver's key and the class's registration: the registry only, no code
// of the filter's.
void ProbeRegistration(FilterFacts& facts);
// Creates the filter and probes its pins and pages; on success *filter holds
// it for the next steps.
void ProbeFilter(int width, int height, FilterFacts& facts, ComPtr<IBaseFilter>* filter);

}  // namespace norvdiag
