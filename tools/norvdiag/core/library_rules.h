// The rules of the library's runs: the same pictures through Norvane.dll,
// from a host thread without COM of its own and from one of the
// multithreaded apartment, give as many frames out as in, each the access
// unit at its place in the encoder's own stream with the sets it needs.
// Pure code.
#pragma once

#include "tools/norvdiag/core/diagnosis_facts.h"
#include "tools/norvdiag/core/rule.h"

namespace norvdiag {

void AddLibraryRules(const Diagnosis& diagnosis, Rules& table);

// Whether the frames Norvane.dll delivered are the access units of the
// encoder's own stream, each with the sets it needs.
bool LibraryFramesAreTheAccessUnits(const LibraryFacts& library, const StreamRun& run);

}  // namespace norvdiag
