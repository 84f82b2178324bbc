#include "tools/norvdiag/core/contracts.h"

#include <algorithm>

#include "api/norvane.h"
#include "common/threading_model.h"

namespace norvdiag {

namespace {

using Table = std::vector<Contract>;

std::string Count(int n, const char* what) { return std::to_string(n) + " " + what; }
const char* YesNo(bool value) { return value ? "yes" : "no"; }

void FilterContracts(const Diagnosis& d, Table& t) {
  const FilterFacts& f = d.filter;
  // The software encoder filter needs no driver; its key is then no contract.
  const bool software = d.install.softwareEncoder;
  std::string keyFound = f.driverKey ? "present" : "missing";
  if (!f.driverKey && software) keyFound += ", software encoder filter";
  t.push_back({"driver key", software ? "present, or the software encoder filter" : "present", keyFound,
               f.driverKey || software});
  // Where the class's own registration decides (no TreatAs): a main-threaded
  // class serves only a host calling from the main single-threaded apartment.
  if (f.registered && f.treatAs.empty())
    t.push_back({"threading model", "Both, Apartment or Free", f.threadingModel.empty() ? "none" : f.threadingModel,
                 ThreadingOfModel(f.threadingModel) != ClassThreading::kMainOnly});
  t.push_back({"filter created", "yes", f.created ? "yes" : "no, " + HexResult(f.createResult), f.created});
  if (!f.created) return;
  bool in = false, out = false, i420 = false;
  for (const PinFacts& pin : f.pins) {
    (pin.input ? in : out) = true;
    i420 = i420 || (pin.input && pin.acceptsI420);
  }
  const std::string size = std::to_string(d.width) + "x" + std::to_string(d.height);
  t.push_back({"input accepts I420 " + size, "yes", in ? YesNo(i420) : "no input pin", i420});
  t.push_back({"output pin", "present", out ? "present" : "missing", out});
  t.push_back({"property pages", "offered", f.propertyPages ? "offered" : "none", f.propertyPages});
  if (!f.propertyPages) return;
  const PageFacts& p = d.page;
  const int found = static_cast<int>(
      std::count_if(p.controls.begin(), p.controls.end(), [](const ControlFacts& c) { return c.found; }));
  const int agree = static_cast<int>(
      std::count_if(p.controls.begin(), p.controls.end(), [](const ControlFacts& c) { return c.found && c.agrees; }));
  const int rows = static_cast<int>(p.controls.size());
  t.push_back({"page controls", "every control of the table, of its kind",
               p.frameShown ? Count(found, "found, ") + Count(agree, "of their kind") : "no frame",
               p.frameShown && agree == rows && rows > 0});
}

std::string StreamEnd(const StreamRun& run) {
  const std::string took = std::to_string(run.picturesTaken) + " of " + std::to_string(run.picturesAsked) + " taken";
  if (run.refused) return took + ", then refused (" + HexResult(run.refusedResult) + ")";
  if (run.stalled) return took + ", then blocked";
  if (!run.completed) return took + ", no end of stream";
  return took + ", " + Count(run.facts.pictures, "out");
}

void StreamContracts(const StreamRun& run, Table& t) {
  const StreamFacts& s = run.facts;
  const bool taken =
      run.completed && !run.refused && !run.stalled && !run.stopHung && !run.aborted && s.pictures >= run.picturesTaken;
  t.push_back({"stream", "every picture taken and out", run.connected ? StreamEnd(run) : run.connectError, taken});
  if (!run.connected || s.samples == 0) return;
  t.push_back({"time stamps", "stamped or not", YesNo(s.timeStamps), true});
  t.push_back({"delay", "any", Count(s.latencyPictures, "pictures"), true});
  const int hidden = s.hiddenPictureStarts + s.hiddenParameterSets + s.hiddenOpenings;
  t.push_back({"NAL units per sample", "any; behind a slice only further slices of its picture",
               std::string(s.severalNalUnitsPerSample ? "several" : "one") +
                   (hidden > 0 ? ", " + Count(hidden, "hidden from the library") : ""),
               hidden == 0});
  std::string frames = Count(s.libraryFrames, "frames for ") + Count(s.pictures, "pictures");
  if (s.libraryFramesUnlike > 0) frames += ", " + Count(s.libraryFramesUnlike, "unlike their access unit");
  if (s.delimitersNotFirst > 0) frames += ", " + Count(s.delimitersNotFirst, "delimiters behind other units");
  t.push_back({"frames per picture", "one, its access unit with the sets it needs", frames,
               s.libraryFrames == s.pictures && s.libraryFramesUnlike == 0 && s.delimitersNotFirst == 0});
  std::string codes;
  for (int bytes : s.startCodeBytes) codes += (codes.empty() ? "" : " and ") + std::to_string(bytes);
  if (s.samplesWithoutStartCode > 0)
    codes += (codes.empty() ? "" : ", ") + Count(s.samplesWithoutStartCode, "samples continuing the one before");
  if (s.leadingSampleWithoutStartCode) codes += ", the first continuing nothing";
  t.push_back({"start codes", "3 or 4 bytes within a sample's first ten, or a continuation",
               codes.empty() ? "none" : codes, !s.leadingSampleWithoutStartCode});
  t.push_back({"delimiters, SEI", "any",
               std::string("delimiters ") + YesNo(s.accessUnitDelimiters) + ", SEI " + YesNo(s.sei), true});
  t.push_back({"slices per picture", "any", std::to_string(s.slicesPerPicture), true});
  t.push_back({"reordering", run.bFramesAsked > 0 ? "allowed (B-frames asked)" : "none (no B-frames asked)",
               YesNo(s.reordered), !(s.reordered && run.bFramesAsked == 0)});
  const char* sets = !s.parameterSets                                       ? "none"
                     : s.idrsWithUnknownPps > 0                                ? "an IDR refers to a PPS not brought"
                     : run.globalHeadersAsked && s.parameterSetChanges > 0   ? "changing, with global headers"
                     : s.parameterSetChanges > 0                              ? "changing (fine without global headers)"
                                                                              : "as the first ones throughout";
  t.push_back({"SPS and PPS", run.globalHeadersAsked ? "known to every IDR, unchanging" : "known to every IDR", sets,
               s.parameterSets && s.idrsWithUnknownPps == 0 &&
                   !(run.globalHeadersAsked && s.parameterSetChanges > 0)});
  const bool intervalHolds = s.pictures == 0 || (s.idrPictures > 0 && (run.gopAsked == 0 || s.longestIdrGap <= run.gopAsked));
  t.push_back({"IDR interval", run.gopAsked > 0 ? "at most " + std::to_string(run.gopAsked) : "any",
               s.idrPictures >= 2 ? std::to_string(s.shortestIdrGap) + " to " + std::to_string(s.longestIdrGap)
                                  : Count(s.idrPictures, "IDR"),
               intervalHolds});
}

// The frames out are judged against the encoder's own stream's access units.
void LibraryContracts(const LibraryFacts& l, const char* name, const StreamRun& run, Table& t) {
  std::string found = !l.loaded                 ? "not loaded"
                      : l.initUnanswered        ? "NORVInit did not return"
                      : l.initResult != NORV_OK ? "NORVInit answered " + std::to_string(l.initResult)
                                                : Count(l.framesOut, "out for ") + Count(l.framesIn, "in");
  const int unlike = run.ran ? CompareFrames(run.facts.accessUnitFrames, l.frames).unlike : 0;
  if (unlike > 0) found += ", " + Count(unlike, "unlike their access unit");
  if (l.stuck && !l.initUnanswered) found += ", stuck in " + l.stuckIn;
  t.push_back({name, "as many frames out as in, each its access unit", found,
               l.loaded && l.initResult == NORV_OK && !l.stuck && l.encodeResult == NORV_OK &&
                   l.framesOut == l.framesIn && unlike == 0});
}

}  // namespace

std::vector<Contract> Contracts(const Diagnosis& d) {
  Table t;
  FilterContracts(d, t);
  if (!d.filter.created) return t;
  if (d.stream.ran) StreamContracts(d.stream, t);
  if (d.library.ran) LibraryContracts(d.library, "through Norvane.dll", d.stream, t);
  if (d.libraryMultithreaded.ran)
    LibraryContracts(d.libraryMultithreaded, "from a multithreaded host", d.stream, t);
  return t;
}

}  // namespace norvdiag
