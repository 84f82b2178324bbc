#include "tools/norvdiag/core/library_rules.h"

#include <utility>

#include "norvane.h"

namespace norvdiag {

namespace {

// The frames out against the access units of the encoder's own stream of
// the same pictures, with the header each should carry (the library's run
// takes the sets in the stream).
FrameComparison AgainstTheAccessUnits(const LibraryFacts& l, const StreamRun& run) {
  return run.ran ? CompareFrames(run.facts.accessUnitFrames, l.frames) : FrameComparison{};
}

// host names the host's thread when it is not the plain one ("" or "from a
// host thread of ..., ").
Rule LibraryRun(const LibraryFacts& l, const char* name, const std::string& host, const StreamRun& run) {
  const FrameComparison frames = AgainstTheAccessUnits(l, run);
  std::string found = !l.loaded                 ? "not loaded"
                      : l.initUnanswered        ? "NORVInit did not return"
                      : l.initResult != NORV_OK ? "NORVInit answered " + std::to_string(l.initResult)
                                                : Count(l.framesOut, "out for ") + Count(l.framesIn, "in");
  if (frames.unlike > 0) found += ", " + Count(frames.unlike, "unlike their access unit");
  if (l.stuck && !l.initUnanswered) found += ", stuck in " + l.stuckIn;
  Rule r{RuleId::kLibrary, name, "as many frames out as in, each its access unit", found};
  if (!l.loaded) {
    r.problems.push_back("Norvane.dll could not be used: " + l.loadError);
  } else if (l.initResult != NORV_OK) {
    r.problems.push_back(host + "NORVInit answered " + std::to_string(l.initResult) +
                         ": the library's session did not open");
  } else {
    if (l.stuck) r.problems.push_back(host + "the library did not return from " + l.stuckIn);
    if (l.encodeResult != NORV_OK) r.problems.push_back(host + "NORVEncode answered " + std::to_string(l.encodeResult));
    if (l.framesOut != l.framesIn)
      r.problems.push_back(host + "the library delivered " + std::to_string(l.framesOut) + " frames for " +
                           std::to_string(l.framesIn) + " frames in");
  }
  if (frames.unlike > 0)
    r.problems.push_back(host + std::to_string(frames.unlike) + " of the frames Norvane.dll delivered are not the " +
                         "access units of the encoder's stream with the parameter sets each needs (" + frames.first +
                         ")");
  r.holds = r.problems.empty();
  return r;
}

}  // namespace

void AddLibraryRules(const Diagnosis& d, Rules& table) {
  if (d.library.ran) table.push_back(LibraryRun(d.library, "through Norvane.dll", "", d.stream));
  if (!d.libraryMultithreaded.ran) return;
  Rule fromMta = LibraryRun(d.libraryMultithreaded, "from a multithreaded host",
                            "from a host thread of the multithreaded apartment, ", d.stream);
  // The library loads once: the first run's rule names a failure to load.
  if (!d.libraryMultithreaded.loaded) fromMta.problems.clear();
  table.push_back(std::move(fromMta));
}

bool LibraryFramesAreTheAccessUnits(const LibraryFacts& library, const StreamRun& run) {
  return AgainstTheAccessUnits(library, run).unlike == 0;
}

}  // namespace norvdiag
