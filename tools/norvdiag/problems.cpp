/*
 * Turns the facts of a finished diagnosis into sentences for its report, one for each rule that
 * fires. The helpers append to one shared list, so its order follows the chain from the driver's
 * key through filter, pins, property page and stream to the library. Where a failed step leaves
 * later facts without meaning, a helper returns early, so that one cause does not bring a row of
 * false findings. StreamAssumptionsHold asks only whether the stream rules stay silent, so a rule
 * added there changes its answer as well as the report.
 */
#include "tools/norvdiag/problems.h"

#include <algorithm>

#include "api/norvane.h"

namespace norvdiag {

namespace {

using Problems = std::vector<std::string>;

void FilterProblems(const FilterFacts& f, Problems& out) {
  if (!f.driverKey)
    out.push_back("the driver's service key HKLM\\SYSTEM\\CurrentControlSet\\Services\\amdagp is missing, so "
                  "NORVIsOK reports that no hardware encoder is available");
  // The key finding above stands even when the filter could be created; the reasons below explain
  // only a failed creation.
  if (f.created) return;
  std::string why;
  // The first cause that fits is the one named. TreatAs leads because COM then goes to another
  // class, whatever this class's own registration says; the last branch is left for a server that
  // is registered and present.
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

void PinProblems(const FilterFacts& f, Problems& out) {
  bool input = false, output = false, acceptsI420 = false;
  for (const PinFacts& pin : f.pins) {
    (pin.input ? input : output) = true;
    // One accepting input pin is enough, however many others decline I420.
    if (pin.input && pin.acceptsI420) acceptsI420 = true;
  }
  // A filter without an input pin gets this finding alone, not also the one about I420.
  if (!input) out.push_back("the encoder filter has no input pin");
  else if (!acceptsI420) out.push_back("no input pin of the encoder filter accepts I420 at the asked size");
  if (!output) out.push_back("the encoder filter has no output pin");
}

void PageProblems(const FilterFacts& f, const PageFacts& page, Problems& out) {
  if (!f.propertyPages) {
    out.push_back("the encoder filter offers no property pages (ISpecifyPropertyPages), so the library cannot "
                  "apply any setting");
    return;
  }
  // Without the frame no control was looked up, and each one below would be reported as missing.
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

// The early rules judge how the run went, the later ones how the samples are cut and ordered. Both
// sets can fire for one run.
void StreamProblems(const StreamRun& run, Problems& out) {
  const StreamFacts& s = run.facts;
  if (!run.connected) {
    out.push_back("the tool's graph could not be connected through the encoder filter (" + run.connectError + ")");
    return;
  }
  const std::string took =
      "the encoder took " + std::to_string(run.picturesTaken) + " of " + std::to_string(run.picturesAsked) + " pictures";
  // At most one ending is reported, the most specific first: a refusal or a blocked Receive also
  // keeps the stream from completing, and would otherwise be named twice.
  if (run.refused)
    out.push_back(took + ", then refused the next (Receive answered " + HexResult(run.refusedResult) + ")");
  else if (run.stalled)
    out.push_back(took + ", then its Receive blocked and did not return");
  else if (run.aborted)
    out.push_back("the encoder filter reported an error to the graph during the stream");
  else if (!run.completed)
    out.push_back("the encoder's stream did not end after the last picture");
  if (run.stopHung) out.push_back("the encoder filter did not stop: IMediaControl::Stop did not return");
  // After a refusal or a stall the encoder may still hold pictures, so the shortfall says nothing
  // new. Otherwise 50 taken and 48 delivered is a finding.
  if (!run.refused && !run.stalled && s.pictures < run.picturesTaken)
    out.push_back("the encoder delivered " + std::to_string(s.pictures) + " of " + std::to_string(run.picturesTaken) +
                  " pictures");
  // With no samples the rules below would blame the encoder for lacking parameter sets, when it
  // delivered nothing at all.
  if (s.samples == 0) return;
  // The library classifies a sample by its first NAL unit alone.
  if (s.slicesBehindParameterSets)
    out.push_back("pictures come in samples that begin with an SPS or PPS; the library keeps such a sample as a "
                  "parameter set and loses the picture in it");
  if (s.parameterSetsInsideSamples)
    out.push_back("SPS or PPS units come behind other NAL units in a sample; the library never sees them on their "
                  "own, so its parameter sets, global header and warm-up miss them");
  // The general finding is for mixed samples that neither of the two more exact rules above has
  // described.
  if (s.severalNalUnitsPerSample && !s.slicesBehindParameterSets && !s.parameterSetsInsideSamples)
    out.push_back("samples hold several NAL units; the library takes each sample whose first unit is no parameter "
                  "set as one whole frame");
  if (s.samplesWithoutStartCode > 0)
    out.push_back(std::to_string(s.samplesWithoutStartCode) +
                  " samples carry no start code; the library appends them to the frame before");
  // These three hold only when each NAL unit travels in its own sample. With 4 slices a picture,
  // the library would then count 4 frames for one picture.
  if (!s.severalNalUnitsPerSample) {
    if (s.accessUnitDelimiters)
      out.push_back("access unit delimiters come in samples of their own; the library takes each as a frame");
    if (s.sei) out.push_back("SEI units come in samples of their own; the library takes each as a frame");
    if (s.slicesPerPicture > 1)
      out.push_back("pictures are coded as " + std::to_string(s.slicesPerPicture) +
                    " slices in samples of their own; the library takes each slice as a frame");
  }
  if (s.reordered && run.bFramesAsked == 0)
    out.push_back("the encoder reorders pictures (B-frames) although none were asked");
  // A stream with no parameter sets at all also has none before its IDR pictures, so only the
  // broader finding is given.
  if (!s.parameterSets)
    out.push_back("the stream carries no SPS and PPS; the library's global header and warm-up wait for them");
  else if (!s.parameterSetsBeforeIdr)
    out.push_back("not every IDR picture has an SPS and a PPS before it; frames after such an IDR reach the host "
                  "without the parameter sets");
  // An interval needs two IDR pictures to be measured. A run asked for one every 30 that shows an
  // interval of 60 is reported here.
  if (run.gopAsked > 0 && s.idrPictures >= 2 && s.idrInterval != run.gopAsked)
    out.push_back("IDR pictures come every " + std::to_string(s.idrInterval) + " pictures, not every " +
                  std::to_string(run.gopAsked) + " as asked");
  // A second IDR picture is due only when the stream is longer than the asked interval: with 25
  // asked, 25 pictures pass in silence and 26 do not.
  if (run.gopAsked > 0 && run.gopAsked < s.pictures && s.idrPictures < 2)
    out.push_back("only one IDR picture in " + std::to_string(s.pictures) + " pictures, though one every " +
                  std::to_string(run.gopAsked) + " was asked");
}

void LibraryProblems(const LibraryFacts& l, Problems& out) {
  if (!l.loaded) {
    out.push_back("Norvane.dll could not be used: " + l.loadError);
    return;
  }
  // A session that did not open took no frames, so the counts below have nothing to compare.
  if (l.initResult != NORV_OK) {
    out.push_back("NORVInit answered " + std::to_string(l.initResult) + ": the library's session did not open");
    return;
  }
  if (l.stuck) out.push_back("the library did not return from " + l.stuckIn);
  if (l.encodeResult != NORV_OK) out.push_back("NORVEncode answered " + std::to_string(l.encodeResult));
  // Too many frames count as well as too few, since a picture split into several frames raises the
  // number out.
  if (l.framesOut != l.framesIn)
    out.push_back("the library delivered " + std::to_string(l.framesOut) + " frames for " +
                  std::to_string(l.framesIn) + " frames in");
}

}  // namespace

// Runs the same rules as the report and drops the text. It does not look at run.ran, so the answer
// has meaning only for a run that took place.
bool StreamAssumptionsHold(const StreamRun& run) {
  Problems out;
  StreamProblems(run, out);
  return out.empty();
}

std::vector<std::string> FindProblems(const Diagnosis& d) {
  Problems out;
  FilterProblems(d.filter, out);
  // Pins, page, stream and library all depend on the filter, so its failure is the whole answer.
  if (!d.filter.created) return out;
  PinProblems(d.filter, out);
  PageProblems(d.filter, d.page, out);
  if (d.stream.ran) StreamProblems(d.stream, out);
  if (d.library.ran) LibraryProblems(d.library, out);
  return out;
}

}  // namespace norvdiag
