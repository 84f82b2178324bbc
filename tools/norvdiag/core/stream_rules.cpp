/*
 * Turns the recorded facts of one encoder run into rules, each with what is expected, what was
 * found and the problems in words. StreamRules builds the list from one function per rule, and
 * both public functions go through it, so the table and the yes-or-no answer rest on the same
 * judgement. The functions read the run, change nothing in it and share no state. The rules depend
 * on each other in one way: FramesPerPicture stays silent where UnitsSeen or StartCodes already
 * names the cause.
 */
#include "tools/norvdiag/core/stream_rules.h"

#include <utility>

namespace norvdiag {

namespace {

// The order of the tests matters: a refused or stalled run is named by that cause before the
// missing end of stream is looked at. A run of 60 pictures refused after 37 reads "37 of 60 taken,
// then refused" with the result code. An aborted run has no wording of its own here;
// PicturesThrough names it as a problem.
std::string StreamEnd(const StreamRun& run) {
  const std::string took = std::to_string(run.picturesTaken) + " of " + std::to_string(run.picturesAsked) + " taken";
  if (run.refused) return took + ", then refused (" + HexResult(run.refusedResult) + ")";
  if (run.stalled) return took + ", then blocked";
  if (!run.completed) return took + ", no end of stream";
  return took + ", " + Count(run.facts.pictures, "out");
}

// Pictures the analysis could not find may be in samples it cannot read.
std::string UnseenPictures(const StreamFacts& s) {
  // The text continues the caller's sentence right after the word "pictures", hence the leading
  // space and, when each sample has a start code, the empty string.
  if (s.samplesWithoutStartCode == 0) return "";
  return " that begin with a start code; " + std::to_string(s.samplesWithoutStartCode) +
         " samples have no start code in their first ten bytes, and the library appends each to the frame before, so "
         "any picture the encoder meant to begin in one never reaches the host as a frame of its own";
}

// Judges the run as a whole, so it must also work for one that never connected: then the
// connection error is both the finding and the problem, and the picture counts are not looked at.
Rule PicturesThrough(const StreamRun& run) {
  const StreamFacts& s = run.facts;
  Rule r{RuleId::kStream, "stream", "every picture taken and out", run.connected ? StreamEnd(run) : run.connectError};
  if (!run.connected) {
    r.problems.push_back("the tool's graph could not be connected through the encoder filter (" + run.connectError +
                         ")");
  } else {
    const std::string took = "the encoder took " + std::to_string(run.picturesTaken) + " of " +
                             std::to_string(run.picturesAsked) + " pictures";
    // One chain, so that a run gets a single reason for its early end. The more specific causes
    // come first; as separate tests, a refused run without an end of stream would be reported
    // twice.
    if (run.refused)
      r.problems.push_back(took + ", then refused the next (Receive answered " + HexResult(run.refusedResult) +
                           "); the library's stream fails there and every later NORVEncode answers 1");
    else if (run.stalled)
      r.problems.push_back(took +
                           ", then its Receive blocked and did not return; NORVEncode waits 5 s for the encoder to "
                           "take a frame, then answers 1");
    else if (run.aborted)
      r.problems.push_back(
          "the encoder filter reported an error to the graph during the stream; the library's stream fails "
          "there");
    else if (!run.completed)
      r.problems.push_back(
          "the encoder's stream did not end after the last picture; the library waits for its end and the "
          "pictures the encoder still holds do not reach the host");
    // Outside the chain, because a filter can fail to stop after any of the endings above, a
    // regular one included.
    if (run.stopHung)
      r.problems.push_back(
          "the encoder filter did not stop: IMediaControl::Stop did not return, and neither would "
          "NORVClose");
    // Missing pictures are counted against those taken, not those asked: 60 taken and 58 found
    // give "58 of 60". After a refusal or a block the comparison is left out, since the early end
    // is already named. An aborted or unended run can get this problem besides its own.
    if (!run.refused && !run.stalled && s.pictures < run.picturesTaken)
      r.problems.push_back("the encoder delivered " + std::to_string(s.pictures) + " of " +
                           std::to_string(run.picturesTaken) + " pictures" + UnseenPictures(s));
  }
  r.holds = r.problems.empty();
  return r;
}

// Only reported: the library takes it as it comes.
Rule Reported(RuleId id, const char* name, const char* expected, std::string found) {
  // Adds no problem, so a row made here cannot turn StreamAssumptionsHold false, whatever was
  // found.
  return Rule{id, name, expected, std::move(found)};
}

// The library takes a sample that begins with a slice whole, as that
// slice, and a sample without a start code in its first ten bytes as the
// continuation of the unit before; everything else it cuts at its start
// codes. Only what those two hide breaks its access units.
const char kTakenWhole[] =
    " in samples the library takes whole (one that begins with a slice, or has no start code in its first ten "
    "bytes); ";

Rule UnitsSeen(const StreamFacts& s) {
  // The sum serves the finding's text alone. The three kinds get a problem each, because they harm
  // the host differently: 2 picture starts and 1 parameter set read as 3 hidden units but give two
  // problems. Several units per sample without a hidden one break nothing.
  const int hidden = s.hiddenPictureStarts + s.hiddenParameterSets + s.hiddenOpenings;
  Rule r{RuleId::kNalUnitsPerSample, "NAL units per sample", "any; behind a slice only further slices of its picture",
         std::string(s.severalNalUnitsPerSample ? "several" : "one") +
             (hidden > 0 ? ", " + Count(hidden, "hidden from the library") : "")};
  // kTakenWhole brings its own leading space and ends in a semicolon and a space, so each sentence
  // here is built as count, kTakenWhole, consequence.
  if (s.hiddenPictureStarts > 0)
    r.problems.push_back(std::to_string(s.hiddenPictureStarts) + " pictures begin" + kTakenWhole +
                         "each reaches the host inside the frame before it, so the host receives fewer frames than "
                         "pictures");
  if (s.hiddenParameterSets > 0)
    r.problems.push_back(std::to_string(s.hiddenParameterSets) + " SPS or PPS units come" + kTakenWhole +
                         "the library does not take them out, so they stay inside a frame's bytes and the frame after "
                         "them lacks the parameter-set header");
  if (s.hiddenOpenings > 0)
    r.problems.push_back(std::to_string(s.hiddenOpenings) + " delimiters or SEI units come" + kTakenWhole +
                         "each reaches the host at the end of the frame before the access unit it opens");
  r.holds = r.problems.empty();
  return r;
}

// Any count of frames unlike the pictures, and frames unlike their access
// units, that the hidden units or a leading sample explain are said by
// those rules; this one says what they do not explain.
Rule FramesPerPicture(const StreamFacts& s) {
  std::string found = Count(s.libraryFrames, "frames for ") + Count(s.pictures, "pictures");
  if (s.libraryFramesUnlike > 0) found += ", " + Count(s.libraryFramesUnlike, "unlike their access unit");
  if (s.delimitersNotFirst > 0) found += ", " + Count(s.delimitersNotFirst, "delimiters behind other units");
  const bool countDiffers = s.libraryFrames != s.pictures;
  // The rule's holds comes from the raw facts and not from the list of problems, unlike in
  // UnitsSeen. It can therefore be false with no problem listed, when another rule explains the
  // difference.
  Rule r{RuleId::kFramesPerPicture, "frames per picture", "one, its access unit with the sets it needs", found,
         !countDiffers && s.libraryFramesUnlike == 0 && s.delimitersNotFirst == 0};
  // Told even when hidden units explain other differences, as neither UnitsSeen nor StartCodes
  // mentions misplaced delimiters.
  if (s.delimitersNotFirst > 0)
    r.problems.push_back(std::to_string(s.delimitersNotFirst) +
                         " access unit delimiters come behind other units of the frame the library makes, so the frame "
                         "does not begin with its delimiter and its parameter-set header goes in front of the units "
                         "before it");
  // Causes that change the frame count or the frames' bytes and have a problem in UnitsSeen or
  // StartCodes. With 60 pictures, one of them hidden, and 59 frames, this rule does not hold but
  // leaves the sentence to UnitsSeen. Hidden parameter sets are missing here on purpose of the
  // count: they excuse frames unlike their access units, tested further down, but not a differing
  // number of frames.
  const bool explained = s.hiddenPictureStarts > 0 || s.hiddenOpenings > 0 || s.leadingSampleWithoutStartCode;
  if (!explained && countDiffers)
    r.problems.push_back("the library makes " + std::to_string(s.libraryFrames) + " frames of the stream's " +
                         std::to_string(s.pictures) + " pictures, so the host's frames are not the encoder's pictures");
  else if (!explained && s.hiddenParameterSets == 0 && s.delimitersNotFirst == 0 && s.libraryFramesUnlike > 0)
    r.problems.push_back(std::to_string(s.libraryFramesUnlike) +
                         " frames the library makes are not the stream's access units with the parameter sets each "
                         "needs (" +
                         s.firstLibraryFrameUnlike + ")");
  return r;
}

// Lists the start code lengths seen, such as "3 and 4", then the samples that have none. Samples
// that continue an earlier one are allowed; the rule fails just for one that comes before the
// first picture, where there is nothing to continue.
Rule StartCodes(const StreamFacts& s) {
  std::string codes;
  for (int bytes : s.startCodeBytes) codes += (codes.empty() ? "" : " and ") + std::to_string(bytes);
  if (s.samplesWithoutStartCode > 0)
    codes += (codes.empty() ? "" : ", ") + Count(s.samplesWithoutStartCode, "samples continuing the one before");
  if (s.leadingSampleWithoutStartCode) codes += ", the first continuing nothing";
  Rule r{RuleId::kStartCodes, "start codes", "3 or 4 bytes within a sample's first ten, or a continuation",
         codes.empty() ? "none" : codes, !s.leadingSampleWithoutStartCode};
  if (!r.holds)
    r.problems.push_back(
        "a sample without a start code in its first ten bytes comes before the first picture; it "
        "continues nothing, so the library delivers its bytes to the host as a frame of their own");
  return r;
}

// One-sided: reordering nobody asked for is a problem, while B-frames asked for and not delivered
// still pass, with "no" as the finding.
Rule Reordering(const StreamRun& run) {
  Rule r{RuleId::kReordering, "reordering",
         run.bFramesAsked > 0 ? "allowed (B-frames asked)" : "none (no B-frames asked)", YesNo(run.facts.reordered),
         !(run.facts.reordered && run.bFramesAsked == 0)};
  if (!r.holds)
    r.problems.push_back(
        "the encoder reorders pictures (B-frames) although none were asked; the host receives its frames "
        "in decoding order, not in the order it sent the pictures");
  return r;
}

// What the host needs of the parameter sets: some at all, every IDR picture
// decodable (the library adds the sets an IDR frame lacks, but only those
// the stream brought), and, for a host that takes them out of band, sets
// that do not change.
Rule ParameterSets(const StreamRun& run) {
  const StreamFacts& s = run.facts;
  // A change of the sets counts as harm just for a host that takes them once, out of band. Without
  // global headers the same change is reported as fine.
  const bool changeHarms = run.globalHeadersAsked && s.parameterSetChanges > 0;
  // Names the gravest finding alone, in the order none, unknown PPS, harmful change, harmless
  // change. The problems below are tested separately, so a stream with an unknown PPS and a
  // harmful change shows the first here and lists both.
  const char* found = !s.parameterSets            ? "none"
                      : s.idrsWithUnknownPps > 0  ? "an IDR refers to a PPS not brought"
                      : changeHarms               ? "changing, with global headers"
                      : s.parameterSetChanges > 0 ? "changing (fine without global headers)"
                                                  : "as the first ones throughout";
  Rule r{RuleId::kParameterSets, "SPS and PPS",
         run.globalHeadersAsked ? "known to every IDR, unchanging" : "known to every IDR", found};
  // Without any sets the other two tests are skipped, since this one problem covers what they
  // would say.
  if (!s.parameterSets) {
    r.problems.push_back(
        "the stream carries no SPS and PPS; NORVGetSPSPPS has nothing to hand out and no frame reaches "
        "the host with the parameter sets a decoder needs");
  } else {
    if (s.idrsWithUnknownPps > 0)
      r.problems.push_back(std::to_string(s.idrsWithUnknownPps) +
                           " IDR pictures refer to a PPS the stream has not brought before them; no decoder can start "
                           "there");
    if (changeHarms)
      r.problems.push_back("the encoder changes its parameter sets during the stream (" +
                           std::to_string(s.parameterSetChanges) +
                           " changes), so the SPS and PPS that NORVGetSPSPPS hands out for the global headers asked do "
                           "not describe the later pictures");
  }
  r.holds = r.problems.empty();
  return r;
}

// Key frames further apart than asked harm a host that seeks or joins
// there; closer ones (scene cuts, a temporal layer structure) do not.
Rule IdrInterval(const StreamRun& run) {
  const StreamFacts& s = run.facts;
  // A gap needs two IDR pictures; with fewer, their count is shown instead of a range.
  Rule r{RuleId::kIdrInterval, "IDR interval", run.gopAsked > 0 ? "at most " + std::to_string(run.gopAsked) : "any",
         s.idrPictures >= 2 ? std::to_string(s.shortestIdrGap) + " to " + std::to_string(s.longestIdrGap)
                            : Count(s.idrPictures, "IDR")};
  // A stream without pictures is not blamed for lacking an IDR, as PicturesThrough reports the
  // loss. With 12 asked, gaps of 5 to 12 pass and gaps of 12 to 24 fail on the 24. An interval of
  // 0 asks for nothing, so no gap is too long for it.
  if (s.pictures > 0 && s.idrPictures == 0)
    r.problems.push_back("the stream has no IDR picture; a decoder cannot start anywhere in it");
  else if (run.gopAsked > 0 && s.longestIdrGap > run.gopAsked)
    r.problems.push_back("IDR pictures come up to " + std::to_string(s.longestIdrGap) +
                         " pictures apart, though one every " + std::to_string(run.gopAsked) +
                         " was asked; the host gets fewer key frames than it asked for");
  r.holds = r.problems.empty();
  return r;
}

// In the contracts' order; only the first until the samples are there.
Rules StreamRules(const StreamRun& run) {
  const StreamFacts& s = run.facts;
  Rules t{PicturesThrough(run)};
  // Without samples the remaining rules would judge empty facts, and ParameterSets would blame the
  // encoder for sets that nothing could have carried.
  if (!run.connected || s.samples == 0) return t;
  t.push_back(Reported(RuleId::kTimeStamps, "time stamps", "stamped or not", YesNo(s.timeStamps)));
  t.push_back(Reported(RuleId::kDelay, "delay", "any", Count(s.latencyPictures, "pictures")));
  t.push_back(UnitsSeen(s));
  t.push_back(FramesPerPicture(s));
  t.push_back(StartCodes(s));
  t.push_back(Reported(RuleId::kDelimitersSei, "delimiters, SEI", "any",
                       std::string("delimiters ") + YesNo(s.accessUnitDelimiters) + ", SEI " + YesNo(s.sei)));
  t.push_back(Reported(RuleId::kSlicesPerPicture, "slices per picture", "any", std::to_string(s.slicesPerPicture)));
  t.push_back(Reordering(run));
  t.push_back(ParameterSets(run));
  t.push_back(IdrInterval(run));
  return t;
}

}  // namespace

// Appends to the table and leaves the rows already there alone; a stream that did not run adds
// none.
void AddStreamRules(const Diagnosis& d, Rules& table) {
  if (!d.stream.ran) return;
  // A stream whose Stop did not return was recorded whole.
  const bool recorded = d.unreturnedCall.empty() || d.stream.stopHung;
  // The list is a temporary that lives until the loop ends, so its rules may be moved out. Where
  // the recording is not the stream's, only the problems are dropped: the rows keep their
  // findings.
  for (Rule& rule : StreamRules(d.stream)) {
    if (!recorded) rule.problems.clear();
    table.push_back(std::move(rule));
  }
}

// Asks for problems and not for holds, because FramesPerPicture may fail to hold without a problem
// of its own; the rule that explains it then carries one and gives the same answer.
bool StreamAssumptionsHold(const StreamRun& run) {
  for (const Rule& rule : StreamRules(run)) {
    if (!rule.problems.empty()) return false;
  }
  return true;
}

}  // namespace norvdiag
