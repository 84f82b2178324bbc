// The encoder filter's property page, opened as the library opens it: a
// modal property frame on this thread, found and driven from a worker. Every
// control of the library's table is looked up and its window class compared
// with the kind the library drives it as; then the GOP and B-frame count the
// stream is to use are selected and applied, and the frame is closed with OK.
#pragma once

#include <windows.h>
#include <strmif.h>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

struct PageChoices {
  int gopChoice;  // index into the GOP combo box
  int bFrames;
};

// Needs COM (apartment threaded) on the calling thread.
void CheckPropertyPage(IBaseFilter* filter, const PageChoices& choices, PageFacts& facts);

// Looks up every control of the library's table in a frame that has the
// expected shape (OK and Apply on the frame, the rest on the page dialog),
// once the page has settled.
void InspectFrame(HWND frame, HWND pageDialog, PageFacts& facts);

}  // namespace norvdiag
