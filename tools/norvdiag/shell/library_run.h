// The same pictures through Norvane.dll, driven as a host drives it: the
// operation table, one frame at a time, frames collected as they come, then
// the end of the stream and the rest collected.
#pragma once

#include <string>

#include "tools/norvdiag/core/diagnosis_facts.h"

namespace norvdiag {

struct LibraryRequest {
  int width;
  int height;
  int pictures;
  int gop;
  int bFrames;
  int timeoutSeconds;
  // The host's thread in the multithreaded apartment, where a host may have
  // put it; otherwise it has no COM of its own and the library gives it a
  // single-threaded apartment.
  bool multithreadedHost = false;
};

// False when the library did not return in time; the process must then not
// wait for the thread still inside it (or unload the library). When the
// host's own buffers did not fit the memory, outOfMemory names them and
// the run is left unjudged (facts.ran false).
bool RunThroughLibrary(const LibraryRequest& request, LibraryFacts& facts, std::string& outOfMemory);

}  // namespace norvdiag
