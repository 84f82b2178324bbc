/*
 * Turns a finished Diagnosis into a readable text and into JSON, without judging the stream or the
 * library itself. TextReport passes one string through the section functions, and JsonReport
 * passes one JsonWriter through theirs, so the call order is the order of the output. The text
 * leaves out sections whose run or check did not happen, while the JSON writes the filter, page,
 * stream and library objects regardless and marks absence with flags or null. Contracts, stream
 * assumptions and the verdict come from shared functions, which keeps the two forms in agreement.
 */
#include "tools/norvdiag/core/report.h"

#include <algorithm>

#include "tools/common/page_table.h"
#include "tools/norvdiag/core/contracts.h"
#include "tools/norvdiag/core/install_report.h"
#include "tools/norvdiag/core/json_writer.h"
#include "tools/norvdiag/core/rule.h"
#include "tools/norvdiag/core/stream_report.h"
#include "tools/norvdiag/core/stream_rules.h"

namespace norvdiag {

namespace {

// In place of the answer of a library call that never returned.
constexpr char kDidNotReturn[] = "did not return";

// The stored answer is ignored when the call did not return, since a leftover 0 would read as
// success.
std::string AnswerText(bool unanswered, int32_t answer) { return unanswered ? kDidNotReturn : std::to_string(answer); }

// The separator is added only once there is text before it, so {3, 4} gives "3, 4" and an empty
// list gives "none".
std::string Joined(const std::vector<int>& values) {
  std::string text;
  for (int v : values) text += (text.empty() ? "" : ", ") + std::to_string(v);
  return text.empty() ? "none" : text;
}

std::string OrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// Both reports take their verdict from here. It depends on whether there are problems, not on
// which they are, so d.problems must be filled before a report is made.
std::string Verdict(const Diagnosis& d) { return VerdictText(!d.problems.empty(), d.install, d.filter.driverKey); }

void TextFilter(const Diagnosis& d, std::string& out) {
  const FilterFacts& f = d.filter;
  out += "Encoder filter " + f.clsid + "\n";
  out += std::string("  driver key:        ") + (f.driverKey ? "present" : "missing") + "\n";
  out += "  InprocServer32:    " + OrNone(f.inprocServer) + "\n";
  out += "  threading model:   " + OrNone(f.threadingModel) + "\n";
  out += "  TreatAs:           " + OrNone(f.treatAs) + "\n";
  out += std::string("  created:           ") + (f.created ? "yes" : "no, " + HexResult(f.createResult)) + "\n";
  // The lines below describe a living filter object. Without one, the text ends at the failure
  // code instead of printing default values as if they had been found.
  if (!f.created) return;
  out += "  name:              " + OrNone(f.name) + "\n";
  for (const PinFacts& pin : f.pins) {
    out += std::string("  pin ") + (pin.input ? "in " : "out") + " \"" + pin.name + "\"";
    // Only an input pin takes pictures, so only there is the I420 answer printed, together with
    // the picture size of this diagnosis.
    if (pin.input)
      out += std::string(", accepts I420 ") + std::to_string(d.width) + "x" + std::to_string(d.height) + ": " +
             YesNo(pin.acceptsI420);
    out += "\n";
    for (const std::string& type : pin.mediaTypes) out += "      media type " + type + "\n";
  }
  out += std::string("  property pages:    ") + YesNo(f.propertyPages) + "\n";
  for (const std::string& page : f.pageClsids) out += "      page " + page + "\n";
}

void TextPage(const PageFacts& page, std::string& out) {
  // An unchecked page prints nothing, so that it cannot be mistaken for a page whose frame was
  // checked and not shown.
  if (!page.checked) return;
  out += std::string("\nProperty page: frame ") + (page.frameShown ? "shown" : "not shown") + "\n";
  for (const ControlFacts& c : page.controls) {
    out += "  " + std::to_string(c.id) + " " + ControlNameOfId(c.id) + "  expected " + ControlKindName(c.expectedKind) +
           ", ";
    out += c.found ? "found " + c.className : std::string("missing");
    // Agreement is a fact of its own, separate from being found: a control that exists but does
    // not agree prints its class name and then MISMATCH.
    out += c.agrees ? "  ok\n" : "  MISMATCH\n";
  }
}

void TextStream(const StreamRun& run, std::string& out) {
  // Without a run the facts still hold their defaults, which would read as findings about the
  // encoder, so the whole section is left out.
  if (!run.ran) return;
  const StreamFacts& s = run.facts;
  out += "\nStream (the encoder's own output, " + std::to_string(run.picturesAsked) + " pictures asked, GOP " +
         std::to_string(run.gopAsked) + ", B-frames " + std::to_string(run.bFramesAsked) + ")\n";
  out += "  output type:       " + OrNone(run.outputType) + "\n";
  // The first number is what the encoder took and the second what the analysis counted in its
  // output. Samples are given apart because a picture may be spread over several samples, or share
  // one.
  out += "  pictures in/out:   " + std::to_string(run.picturesTaken) + " / " + std::to_string(s.pictures) + " in " +
         std::to_string(s.samples) + " samples\n";
  out += std::string("  time stamps:       ") + YesNo(s.timeStamps) +
         ", sync points on IDRs: " + YesNo(s.syncPointsOnIdr) + "\n";
  out += "  delay:             " + std::to_string(s.latencyPictures) + " pictures\n";
  out += std::string("  NAL units/sample:  ") + (s.severalNalUnitsPerSample ? "several" : "one") + "\n";
  out += "  start codes:       " + Joined(s.startCodeBytes) + " bytes, " + std::to_string(s.samplesWithoutStartCode) +
         " samples without one in their first ten bytes\n";
  out += "  hidden from the library: " + std::to_string(s.hiddenPictureStarts) + " picture starts, " +
         std::to_string(s.hiddenParameterSets) + " SPS/PPS, " + std::to_string(s.hiddenOpenings) + " delimiters/SEI\n";
  out += std::string("  delimiters:        ") + YesNo(s.accessUnitDelimiters) + "\n";
  out += std::string("  SEI:               ") + YesNo(s.sei) + "\n";
  out += "  slices/picture:    " + std::to_string(s.slicesPerPicture) + "\n";
  out += std::string("  B slices:          ") + YesNo(s.bSlices) + ", reordered: " + YesNo(s.reordered) + "\n";
  out += "  IDR interval:      " + std::to_string(s.idrInterval) + " (" + std::to_string(s.idrPictures) + " IDRs)\n";
  out += std::string("  SPS/PPS every IDR: ") + YesNo(s.parameterSetsBeforeIdr) +
         ", PPS every IDR: " + YesNo(s.ppsBeforeIdr) + "\n";
  // The unit details are written by stream_report.cpp into the same string; they need the GOP
  // asked for to remark on IDRs that came closer.
  TextStreamUnits(s, run.gopAsked, out);
  // The early return above means the assumptions are judged here only for a stream that ran;
  // JsonStream has to test that itself.
  out += std::string("  library's assumptions: ") +
         (StreamAssumptionsHold(run) ? "hold" : "broken (see the problems below)") + "\n";
}

// The library's frames are judged against the stream's access units.
void TextLibrary(const LibraryFacts& l, const char* title, const std::vector<FrameShape>& accessUnits,
                 std::string& out) {
  // Two different absences: a run that was not made leaves no section, while a library that did
  // not load keeps its title and gives the load error as the only line.
  if (!l.ran) return;
  out += std::string("\n") + title + "\n";
  if (!l.loaded) {
    out += "  not loaded: " + l.loadError + "\n";
    return;
  }
  out += "  NORVInit:          " + AnswerText(l.initUnanswered, l.initResult) + "\n";
  // An encode answer means something only after an initialization that returned 0. With any other
  // result, or none, the line is dropped rather than showing a default.
  if (!l.initUnanswered && l.initResult == 0)
    out += "  NORVEncode:        " + AnswerText(l.encodeUnanswered, l.encodeResult) + "\n";
  out += "  frames in/out:     " + std::to_string(l.framesIn) + " / " + std::to_string(l.framesOut) + "\n";
  // With no access units, as when the stream did not run, there is nothing to compare the
  // library's frames against.
  if (!accessUnits.empty())
    out += "  unlike access units: " + std::to_string(CompareFrames(accessUnits, l.frames).unlike) + " frames\n";
  // The test also guards the division. Multiplying before dividing keeps whole-number precision:
  // 90 frames in 4000 ms give 90000 / 4000 = 22 frames/s, where dividing first would give 0.
  if (l.streamMilliseconds > 0)
    out += "  stream took:       " + std::to_string(l.streamMilliseconds) + " ms (" +
           std::to_string(l.framesOut * 1000 / l.streamMilliseconds) + " frames/s)\n";
}

// Unlike TextFilter, this writes every key even when the filter was not created; a reader has to
// look at "created" before trusting the name, the pins or the pages.
void JsonFilter(const Diagnosis& d, JsonWriter& json) {
  const FilterFacts& f = d.filter;
  json.BeginObject("filter")
      .Field("driver_key", f.driverKey)
      .Field("clsid", f.clsid)
      .Field("registered", f.registered)
      .Field("inproc_server", f.inprocServer)
      .Field("server_file_found", f.serverFileFound)
      .Field("threading_model", f.threadingModel)
      .Field("treat_as", f.treatAs)
      .Field("created", f.created)
      .Field("create_result", HexResult(f.createResult))
      .Field("name", f.name)
      .BeginList("pins");
  for (const PinFacts& pin : f.pins) {
    json.BeginObject().Field("name", pin.name).Field("direction", pin.input ? "in" : "out");
    // The key is absent from an output pin, rather than false, because the question does not apply
    // there.
    if (pin.input) json.Field("accepts_i420", pin.acceptsI420);
    json.Field("media_types", pin.mediaTypes).EndObject();
  }
  // The list of pins has to be closed first, so that the fields after it land in the filter object
  // and not in the list.
  json.EndList().Field("property_pages", f.propertyPages).Field("page_clsids", f.pageClsids).EndObject();
}

// The object is written even for a page that was not checked, so the key "page" is present in each
// report.
void JsonPage(const PageFacts& page, JsonWriter& json) {
  json.BeginObject("page").Field("frame_shown", page.frameShown).BeginList("controls");
  for (const ControlFacts& c : page.controls) {
    json.BeginObject()
        .Field("id", c.id)
        .Field("name", ControlNameOfId(c.id))
        .Field("expected", ControlKindName(c.expectedKind))
        .Field("class", c.className)
        .Field("found", c.found)
        .Field("agrees", c.agrees)
        .EndObject();
  }
  json.EndList().EndObject();
}

// "ran" comes first because the remaining keys are written in either case and hold defaults when
// there was no run.
void JsonStream(const StreamRun& run, JsonWriter& json) {
  const StreamFacts& s = run.facts;
  json.BeginObject("stream")
      .Field("ran", run.ran)
      .Field("output_type", run.outputType)
      .Field("pictures_asked", run.picturesAsked)
      .Field("pictures_taken", run.picturesTaken)
      .Field("pictures_out", s.pictures)
      .Field("samples", s.samples)
      .Field("gop_asked", run.gopAsked)
      .Field("b_frames_asked", run.bFramesAsked)
      .Field("refused", run.refused)
      .Field("stalled", run.stalled)
      .Field("stop_hung", run.stopHung)
      .Field("time_stamps", s.timeStamps)
      .Field("sync_points_on_idr", s.syncPointsOnIdr)
      .Field("latency_pictures", s.latencyPictures)
      .Field("nal_units_per_sample", s.severalNalUnitsPerSample ? "several" : "one")
      .Field("start_code_bytes", s.startCodeBytes)
      .Field("samples_without_start_code", s.samplesWithoutStartCode)
      .Field("leading_sample_without_start_code", s.leadingSampleWithoutStartCode)
      .Field("hidden_picture_starts", s.hiddenPictureStarts)
      .Field("hidden_parameter_sets", s.hiddenParameterSets)
      .Field("hidden_openings", s.hiddenOpenings)
      .Field("access_unit_delimiters", s.accessUnitDelimiters)
      .Field("sei", s.sei)
      .Field("slices_per_picture", s.slicesPerPicture)
      .Field("b_slices", s.bSlices)
      .Field("reordered", s.reordered)
      .Field("idr_pictures", s.idrPictures)
      .Field("parameter_sets_before_idr", s.parameterSetsBeforeIdr)
      .Field("pps_before_idr", s.ppsBeforeIdr)
      .Field("idr_interval", s.idrInterval)
      .Field("global_headers_asked", run.globalHeadersAsked);
  JsonStreamUnits(s, json);
  // Testing run.ran first makes a stream that did not run report false, and keeps its default
  // facts from being judged.
  json.Field("assumptions_hold", run.ran && StreamAssumptionsHold(run)).EndObject();
}

void JsonLibrary(const LibraryFacts& l, const char* key, const std::vector<FrameShape>& accessUnits, JsonWriter& json) {
  json.BeginObject(key).Field("ran", l.ran).Field("loaded", l.loaded);
  // Answers of calls that were never made, or never returned, are null, not
  // 0 (which means success).
  const bool initAnswered = l.ran && l.loaded && !l.initUnanswered;
  if (initAnswered)
    json.Field("init_result", static_cast<int64_t>(l.initResult));
  else
    json.Null("init_result");
  json.Field("frames_in", l.framesIn).Field("frames_out", l.framesOut);
  // Three things must hold: initialization answered, it answered 0, and the encode call came back.
  // If initialization gives 0 and encoding hangs, init_result is 0 and encode_result is null.
  if (initAnswered && l.initResult == 0 && !l.encodeUnanswered)
    json.Field("encode_result", static_cast<int64_t>(l.encodeResult));
  else
    json.Null("encode_result");
  // Written without the text report's test for an empty list, so the key is present in either
  // case.
  json.Field("frames_unlike_access_units", CompareFrames(accessUnits, l.frames).unlike);
  json.Field("stuck", l.stuck).Field("stream_milliseconds", l.streamMilliseconds).EndObject();
}

void TextContracts(const Diagnosis& d, std::string& out) {
  out += "\nContracts (expected / found)\n";
  for (const Contract& c : Contracts(d)) {
    std::string line = "  " + c.name + ":";
    // Pads the name to a column of 25 characters, or by one space if it is longer. A name of 5
    // characters makes a line of 8, padded to 25; one of 30 makes 33, padded to 34, so the name
    // and the expected text never run together.
    line.resize(std::max<size_t>(line.size() + 1, 25), ' ');
    out += line + c.expected + " / " + c.found + (c.holds ? "  ok\n" : "  BROKEN\n");
  }
}

// Walks the same Contracts(d) as the text section, so both forms list the same rules in the same
// order.
void JsonContracts(const Diagnosis& d, JsonWriter& json) {
  json.BeginList("contracts");
  for (const Contract& c : Contracts(d)) {
    json.BeginObject()
        .Field("name", c.name)
        .Field("expected", c.expected)
        .Field("found", c.found)
        .Field("holds", c.holds)
        .EndObject();
  }
  json.EndList();
}

}  // namespace

// The order of the calls is the layout of the report. The problems have to stay last, since the
// stream section refers to "the problems below".
std::string TextReport(const Diagnosis& d) {
  std::string out;
  TextSystem(d, out);
  TextBridge(d, out);
  TextFilter(d, out);
  TextPage(d.page, out);
  TextStream(d.stream, out);
  // Both library runs are measured against the access units of the filter's own recorded stream,
  // so their counts of unlike frames can be compared with each other.
  TextLibrary(d.library, "Through Norvane.dll", d.stream.facts.accessUnitFrames, out);
  TextLibrary(d.libraryMultithreaded, "Through Norvane.dll, from a host thread of the multithreaded apartment",
              d.stream.facts.accessUnitFrames, out);
  TextProbe(d, out);
  TextContracts(d, out);
  out += std::string("\nVerdict: ") + Verdict(d) + "\n";
  for (const std::string& problem : d.problems) out += "  - " + problem + "\n";
  return out;
}

std::string JsonReport(const Diagnosis& d) {
  JsonWriter json;
  // The root object opened here stays open through all the sections. Each section function must
  // close exactly what it opens, or the keys after it would land in the wrong object.
  json.BeginObject().Field("width", d.width).Field("height", d.height);
  JsonSystem(d, json);
  JsonBridge(d, json);
  JsonFilter(d, json);
  JsonPage(d.page, json);
  JsonStream(d.stream, json);
  JsonLibrary(d.library, "library", d.stream.facts.accessUnitFrames, json);
  JsonLibrary(d.libraryMultithreaded, "library_multithreaded", d.stream.facts.accessUnitFrames, json);
  JsonContracts(d, json);
  json.Field("unreturned_call", d.unreturnedCall);
  // An empty text means that nothing was recorded, which is said as null so that a tool need not
  // treat an empty string specially.
  if (d.outOfMemory.empty())
    json.Null("out_of_memory");
  else
    json.Field("out_of_memory", d.outOfMemory);
  json.Field("problems", d.problems).Field("verdict", Verdict(d)).EndObject();
  // Taken only after the root object is closed; earlier the text would be incomplete JSON.
  return json.text();
}

}  // namespace norvdiag
