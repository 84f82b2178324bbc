#include "tools/norvdiag/core/problems.h"

#include <algorithm>

#include "api/norvane.h"
#include "common/threading_model.h"

namespace norvdiag {

namespace {

using Problems = std::vector<std::string>;

void FilterProblems(const FilterFacts& f, const InstallFacts& install, Problems& out) {
  // The software encoder filter serves without the hardware driver; the
  // probe's answer on such an install is explained, not a problem.
  if (!f.driverKey && !install.softwareEncoder)
    out.push_back(
        "the driver's service key HKLM\\SYSTEM\\CurrentControlSet\\Services\\amdagp is missing, so "
        "NORVIsOK reports that no hardware encoder is available");
  if (f.created) return;
  std::string why;
  if (!f.treatAs.empty())
    why = "its class is redirected by TreatAs to " + f.treatAs;
  else if (!f.registered)
    why = "its class is not registered (no HKCR\\CLSID\\" + f.clsid + "\\InprocServer32)";
  else if (!f.serverFileFound)
    why = "its server " + f.inprocServer + " is not there";
  else
    why = "its server " + f.inprocServer + " did not create it";
  out.push_back("the encoder filter " + f.clsid + " cannot be created (" + HexResult(f.createResult) + "): " + why);
}

// A main-threaded class is made in place only in a process's main
// single-threaded apartment; the library names it from any other thread
// and opens no session, and this tool's own probe meets it behind a proxy.
void ThreadingProblems(const FilterFacts& f, Problems& out) {
  if (!f.registered || !f.treatAs.empty() || ThreadingOfModel(f.threadingModel) != ClassThreading::kMainOnly) return;
  const std::string registration =
      f.threadingModel.empty() ? "no ThreadingModel" : "ThreadingModel \"" + f.threadingModel + "\"";
  out.push_back("the encoder filter's class is registered with " + registration +
                ", so COM makes it only in a process's main single-threaded apartment: a host that calls the "
                "library from any other thread cannot open a session, and this tool probes the filter behind a "
                "proxy (\"Both\" or \"Apartment\" serve every host)");
}

void PinProblems(const FilterFacts& f, Problems& out) {
  bool input = false, output = false, acceptsI420 = false;
  for (const PinFacts& pin : f.pins) {
    (pin.input ? input : output) = true;
    if (pin.input && pin.acceptsI420) acceptsI420 = true;
  }
  if (!input)
    out.push_back("the encoder filter has no input pin");
  else if (!acceptsI420)
    out.push_back("no input pin of the encoder filter accepts I420 at the asked size");
  if (!output) out.push_back("the encoder filter has no output pin");
}

void PageProblems(const FilterFacts& f, const PageFacts& page, Problems& out) {
  if (!f.propertyPages) {
    out.push_back(
        "the encoder filter offers no property pages (ISpecifyPropertyPages), so the library cannot "
        "apply any setting");
    return;
  }
  if (!page.frameShown) {
    out.push_back("the property frame did not appear with a page dialog inside its page host");
    return;
  }
  for (const ControlFacts& c : page.controls) {
    std::string what = "control " + std::to_string(c.id) + " (" + ControlKindName(c.expectedKind) + ")";
    if (!c.found)
      out.push_back(what + " is missing from the property page, so the setting the library sends it is lost");
    else if (!c.agrees)
      out.push_back(what + " is a window of class " + c.className + ", which does not take the " +
                    ControlKindName(c.expectedKind) + " messages the library sends");
  }
}

// Pictures the analysis could not find may be in samples it cannot read.
std::string UnseenPictures(const StreamFacts& s) {
  if (s.samplesWithoutStartCode == 0) return "";
  return " that begin with a start code; " + std::to_string(s.samplesWithoutStartCode) +
         " samples have no start code in their first ten bytes, and the library appends each to the frame before, so "
         "any picture the encoder meant to begin in one never reaches the host as a frame of its own";
}

// The library takes a sample that begins with a slice whole, as that slice,
// and a sample without a start code in its first ten bytes as the
// continuation of the unit before; everything else it cuts at its start
// codes. Only what those two hide breaks its access units.
void PackagingProblems(const StreamFacts& s, Problems& out) {
  const std::string where =
      " in samples the library takes whole (one that begins with a slice, or has no start code in its first ten "
      "bytes); ";
  if (s.hiddenPictureStarts > 0)
    out.push_back(std::to_string(s.hiddenPictureStarts) + " pictures begin" + where +
                  "each reaches the host inside the frame before it, so the host receives fewer frames than pictures");
  if (s.hiddenParameterSets > 0)
    out.push_back(std::to_string(s.hiddenParameterSets) + " SPS or PPS units come" + where +
                  "the library does not take them out, so they stay inside a frame's bytes and the frame after them "
                  "lacks the parameter-set header");
  if (s.hiddenOpenings > 0)
    out.push_back(std::to_string(s.hiddenOpenings) + " delimiters or SEI units come" + where +
                  "each reaches the host at the end of the frame before the access unit it opens");
  if (s.leadingSampleWithoutStartCode)
    out.push_back(
        "a sample without a start code in its first ten bytes comes before the first picture; it "
        "continues nothing, so the library delivers its bytes to the host as a frame of their own");
  if (s.delimitersNotFirst > 0)
    out.push_back(std::to_string(s.delimitersNotFirst) +
                  " access unit delimiters come behind other units of the frame the library makes, so the frame does "
                  "not begin with its delimiter and its parameter-set header goes in front of the units before it");
  const bool explained = s.hiddenPictureStarts > 0 || s.hiddenOpenings > 0 || s.leadingSampleWithoutStartCode;
  if (!explained && s.libraryFrames != s.pictures)
    out.push_back("the library makes " + std::to_string(s.libraryFrames) + " frames of the stream's " +
                  std::to_string(s.pictures) + " pictures, so the host's frames are not the encoder's pictures");
  else if (!explained && s.hiddenParameterSets == 0 && s.delimitersNotFirst == 0 && s.libraryFramesUnlike > 0)
    out.push_back(std::to_string(s.libraryFramesUnlike) +
                  " frames the library makes are not the stream's access units with the parameter sets each needs (" +
                  s.firstLibraryFrameUnlike + ")");
}

// What the host needs of the parameter sets: some at all, every IDR picture
// decodable (the library adds the sets an IDR frame lacks, but only those
// the stream brought), and, for a host that takes them out of band, sets
// that do not change.
void ParameterSetProblems(const StreamRun& run, Problems& out) {
  const StreamFacts& s = run.facts;
  if (!s.parameterSets) {
    out.push_back(
        "the stream carries no SPS and PPS; NORVGetSPSPPS has nothing to hand out and no frame reaches "
        "the host with the parameter sets a decoder needs");
    return;
  }
  if (s.idrsWithUnknownPps > 0)
    out.push_back(std::to_string(s.idrsWithUnknownPps) +
                  " IDR pictures refer to a PPS the stream has not brought before them; no decoder can start there");
  if (run.globalHeadersAsked && s.parameterSetChanges > 0)
    out.push_back("the encoder changes its parameter sets during the stream (" +
                  std::to_string(s.parameterSetChanges) +
                  " changes), so the SPS and PPS that NORVGetSPSPPS hands out for the global headers asked do "
                  "not describe the later pictures");
}

// Key frames further apart than asked harm a host that seeks or joins
// there; closer ones (scene cuts, a temporal layer structure) do not.
void IdrProblems(const StreamRun& run, Problems& out) {
  const StreamFacts& s = run.facts;
  if (s.pictures > 0 && s.idrPictures == 0) {
    out.push_back("the stream has no IDR picture; a decoder cannot start anywhere in it");
    return;
  }
  if (run.gopAsked > 0 && s.longestIdrGap > run.gopAsked)
    out.push_back("IDR pictures come up to " + std::to_string(s.longestIdrGap) + " pictures apart, though one every " +
                  std::to_string(run.gopAsked) + " was asked; the host gets fewer key frames than it asked for");
}

void StreamProblems(const StreamRun& run, Problems& out) {
  const StreamFacts& s = run.facts;
  if (!run.connected) {
    out.push_back("the tool's graph could not be connected through the encoder filter (" + run.connectError + ")");
    return;
  }
  const std::string took = "the encoder took " + std::to_string(run.picturesTaken) + " of " +
                           std::to_string(run.picturesAsked) + " pictures";
  if (run.refused)
    out.push_back(took + ", then refused the next (Receive answered " + HexResult(run.refusedResult) +
                  "); the library's stream fails there and every later NORVEncode answers 1");
  else if (run.stalled)
    out.push_back(took +
                  ", then its Receive blocked and did not return; NORVEncode waits 5 s for the encoder to "
                  "take a frame, then answers 1");
  else if (run.aborted)
    out.push_back(
        "the encoder filter reported an error to the graph during the stream; the library's stream fails "
        "there");
  else if (!run.completed)
    out.push_back(
        "the encoder's stream did not end after the last picture; the library waits for its end and the "
        "pictures the encoder still holds do not reach the host");
  if (run.stopHung)
    out.push_back(
        "the encoder filter did not stop: IMediaControl::Stop did not return, and neither would "
        "NORVClose");
  if (!run.refused && !run.stalled && s.pictures < run.picturesTaken)
    out.push_back("the encoder delivered " + std::to_string(s.pictures) + " of " + std::to_string(run.picturesTaken) +
                  " pictures" + UnseenPictures(s));
  if (s.samples == 0) return;
  PackagingProblems(s, out);
  if (s.reordered && run.bFramesAsked == 0)
    out.push_back(
        "the encoder reorders pictures (B-frames) although none were asked; the host receives its frames "
        "in decoding order, not in the order it sent the pictures");
  ParameterSetProblems(run, out);
  IdrProblems(run, out);
}

// The frames Norvane.dll delivered, against the access units of the
// encoder's own stream of the same pictures, with the header each should
// carry (the library's run takes the sets in the stream).
void LibraryFrameProblems(const LibraryFacts& l, const std::string& host, const StreamRun& run, Problems& out) {
  if (!run.ran || run.facts.samples == 0) return;
  const FrameComparison comparison = CompareFrames(run.facts.accessUnitFrames, l.frames);
  if (comparison.unlike > 0)
    out.push_back(host + std::to_string(comparison.unlike) + " of the frames Norvane.dll delivered are not the " +
                  "access units of the encoder's stream with the parameter sets each needs (" + comparison.first + ")");
}

// host names the host's thread when it is not the plain one ("" or "from a
// host thread of ..., ").
void LibraryProblems(const LibraryFacts& l, const std::string& host, Problems& out) {
  if (!l.loaded) {
    out.push_back("Norvane.dll could not be used: " + l.loadError);
    return;
  }
  if (l.initResult != NORV_OK) {
    out.push_back(host + "NORVInit answered " + std::to_string(l.initResult) + ": the library's session did not open");
    return;
  }
  if (l.stuck) out.push_back(host + "the library did not return from " + l.stuckIn);
  if (l.encodeResult != NORV_OK) out.push_back(host + "NORVEncode answered " + std::to_string(l.encodeResult));
  if (l.framesOut != l.framesIn)
    out.push_back(host + "the library delivered " + std::to_string(l.framesOut) + " frames for " +
                  std::to_string(l.framesIn) + " frames in");
}

// What the filter and the library break: the filter first, and nothing more
// where it could not be created.
void EncoderProblems(const Diagnosis& d, Problems& out) {
  if (!d.unreturnedCall.empty()) {
    out.push_back(d.unreturnedCall + " did not return within " + std::to_string(d.callBoundSeconds) +
                  " s; the library's call that reaches the filter there would hang as well, and nothing more was "
                  "asked of the filter");
    // A creation that did not return leaves nothing else known.
    if (!d.filter.created) return;
  }
  FilterProblems(d.filter, d.install, out);
  ThreadingProblems(d.filter, out);
  if (!d.filter.created) return;
  PinProblems(d.filter, out);
  PageProblems(d.filter, d.page, out);
  // A stream whose connecting, Pause or Run did not return has nothing to
  // judge; one whose Stop did not return was recorded whole.
  const bool streamJudged = d.unreturnedCall.empty() || d.stream.stopHung;
  if (d.stream.ran && streamJudged) StreamProblems(d.stream, out);
  if (d.library.ran) LibraryProblems(d.library, "", out);
  if (d.library.ran && streamJudged) LibraryFrameProblems(d.library, "", d.stream, out);
  // The library loads once: a second complaint about that says nothing new.
  if (d.libraryMultithreaded.ran && d.libraryMultithreaded.loaded) {
    const std::string host = "from a host thread of the multithreaded apartment, ";
    LibraryProblems(d.libraryMultithreaded, host, out);
    if (streamJudged) LibraryFrameProblems(d.libraryMultithreaded, host, d.stream, out);
  }
}

}  // namespace

bool StreamAssumptionsHold(const StreamRun& run) {
  Problems out;
  StreamProblems(run, out);
  return out.empty();
}

bool LibraryFramesAreTheAccessUnits(const LibraryFacts& library, const StreamRun& run) {
  Problems out;
  LibraryFrameProblems(library, "", run, out);
  return out.empty();
}

std::vector<std::string> FindProblems(const Diagnosis& d) {
  Problems out;
  EncoderProblems(d, out);
  // The bridge's files, found whatever the filter did, harm only a 64-bit
  // host: a problem on a 64-bit Windows, information on a 32-bit one.
  if (BridgeJudged(d.bridge)) {
    for (const std::string& finding : BridgeFindings(d.bridge, d.install)) out.push_back(finding);
  }
  return out;
}

}  // namespace norvdiag
