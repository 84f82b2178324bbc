// The probe of the installed encoder filter: the driver's key, the class's
// registration, the filter itself, its pins and media types, its pages.
#pragma once

#include <strmif.h>

#include "common/com_ptr.h"
#include "tools/norvdiag/diagnosis_facts.h"

namespace norvdiag {

// Fills facts; on success *filter holds the created filter for the next steps.
void ProbeFilter(int width, int height, FilterFacts& facts, ComPtr<IBaseFilter>* filter);

}  // namespace norvdiag
