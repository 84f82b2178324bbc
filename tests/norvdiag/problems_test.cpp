// Each broken contract gives a problem that names its cause; a sound filter
// gives none. And the JSON carries the facts under the documented keys.
#include "tools/norvdiag/problems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "companions/encoder_page.h"
#include "tools/norvdiag/contracts.h"
#include "tools/norvdiag/report.h"

namespace {

using norvdiag::Diagnosis;

// What a sound filter and a sound library give.
Diagnosis SoundDiagnosis() {
  Diagnosis d;
  d.filter.driverKey = true;
  d.filter.clsid = "{758C0F02-DF95-11D2-8E75-00104B93CF06}";
  d.filter.registered = true;
  d.filter.created = true;
  d.filter.name = "ATI Video Encoder";
  d.filter.pins = {{"In", true, {"video/I420"}, true}, {"Out", false, {"video/H264"}, false}};
  d.filter.propertyPages = true;
  d.page.checked = true;
  d.page.frameShown = true;
  for (int i = 0; i < kPageControlCount; ++i) {
    const PropertyControl& row = propertyControlTable[i];
    d.page.controls.push_back({row.controlId, row.kind, true, "ComboBox", true});
  }
  d.stream.ran = true;
  d.stream.connected = true;
  d.stream.completed = true;
  d.stream.picturesAsked = d.stream.picturesTaken = 60;
  d.stream.gopAsked = 12;
  d.stream.facts.samples = 130;
  d.stream.facts.pictures = 60;
  d.stream.facts.libraryFrames = 60;
  d.stream.facts.startCodeBytes = {4};
  d.stream.facts.slicesPerPicture = 1;
  d.stream.facts.idrPictures = 5;
  d.stream.facts.idrInterval = 12;
  d.stream.facts.shortestIdrGap = d.stream.facts.longestIdrGap = 12;
  d.stream.facts.parameterSets = true;
  d.stream.facts.parameterSetsBeforeIdr = true;
  d.stream.facts.ppsBeforeIdr = true;
  d.library.ran = d.library.loaded = true;
  d.library.framesIn = d.library.framesOut = 60;
  return d;
}

TEST(Problems, SoundFilterHasNone) {
  Diagnosis d = SoundDiagnosis();
  EXPECT_TRUE(norvdiag::FindProblems(d).empty());
  EXPECT_TRUE(norvdiag::StreamAssumptionsHold(d.stream));
  auto contracts = norvdiag::Contracts(d);
  EXPECT_EQ(contracts.size(), 18u);  // filter and page 6, stream 11, library 1: all examined
  for (const norvdiag::Contract& c : contracts) EXPECT_TRUE(c.holds) << c.name << ": " << c.found;
}

// What the library's splitter and graph take as they come: reported, never a problem.
struct HandledCase {
  const char* name;
  void (*change)(Diagnosis&);
};

void PrintTo(const HandledCase& c, std::ostream* os) { *os << c.name; }

class Handled : public ::testing::TestWithParam<HandledCase> {};

TEST_P(Handled, IsNoProblemAndBreaksNoContract) {
  Diagnosis d = SoundDiagnosis();
  GetParam().change(d);
  auto problems = norvdiag::FindProblems(d);
  EXPECT_TRUE(problems.empty()) << problems[0];
  EXPECT_TRUE(norvdiag::StreamAssumptionsHold(d.stream));
  for (const norvdiag::Contract& c : norvdiag::Contracts(d)) EXPECT_TRUE(c.holds) << c.name << ": " << c.found;
}

INSTANTIATE_TEST_SUITE_P(
    Library, Handled,
    ::testing::Values(
        HandledCase{"time_stamps", [](Diagnosis& d) { d.stream.facts.timeStamps = true; }},
        HandledCase{"delay", [](Diagnosis& d) { d.stream.facts.latencyPictures = 5; }},
        HandledCase{"several_nal_units", [](Diagnosis& d) { d.stream.facts.severalNalUnitsPerSample = true; }},
        HandledCase{"three_byte_start_codes",
                    [](Diagnosis& d) {
                      d.stream.facts.startCodeBytes = {3, 4};
                    }},
        HandledCase{"delimiters_and_sei",
                    [](Diagnosis& d) {
                      d.stream.facts.accessUnitDelimiters = true;
                      d.stream.facts.sei = true;
                    }},
        HandledCase{"slices", [](Diagnosis& d) { d.stream.facts.slicesPerPicture = 4; }},
        HandledCase{"continuation_samples", [](Diagnosis& d) { d.stream.facts.samplesWithoutStartCode = 3; }},
        HandledCase{"pps_alone_before_later_idrs", [](Diagnosis& d) { d.stream.facts.parameterSetsBeforeIdr = false; }},
        // The library gives such IDR frames the sets they refer to.
        HandledCase{"sets_only_before_the_first_idr",
                    [](Diagnosis& d) { d.stream.facts.parameterSetsBeforeIdr = d.stream.facts.ppsBeforeIdr = false; }},
        HandledCase{"changing_sets_without_global_headers",
                    [](Diagnosis& d) {
                      d.stream.facts.parameterSetChanges = 8;
                      d.stream.facts.spsIds = d.stream.facts.ppsIds = {0, 1, 2, 3};
                    }},
        HandledCase{"idrs_closer_than_asked", [](Diagnosis& d) { d.stream.facts.shortestIdrGap = 3; }},
        HandledCase{"prefix_units", [](Diagnosis& d) { d.stream.facts.prefixUnits = 120; }},
        HandledCase{"reordering_with_b_frames_asked",
                    [](Diagnosis& d) {
                      d.stream.bFramesAsked = 2;
                      d.stream.facts.reordered = true;
                      d.stream.facts.bSlices = true;
                    }}),
    [](const ::testing::TestParamInfo<HandledCase>& info) { return std::string(info.param.name); });

struct BrokenCase {
  const char* name;
  void (*breakIt)(Diagnosis&);
  const char* cause;      // a part of the one problem expected
  bool inStream = false;  // a fault of the encoder's own stream
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, GivesOneProblemNamingTheCause) {
  Diagnosis d = SoundDiagnosis();
  GetParam().breakIt(d);
  auto problems = norvdiag::FindProblems(d);
  EXPECT_EQ(norvdiag::StreamAssumptionsHold(d.stream), !GetParam().inStream);
  // The contract table shows the same fault as a broken row.
  auto contracts = norvdiag::Contracts(d);
  EXPECT_TRUE(std::any_of(contracts.begin(), contracts.end(), [](const norvdiag::Contract& c) { return !c.holds; }));
  ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems[0] + " / " + problems.back());
  EXPECT_NE(problems[0].find(GetParam().cause), std::string::npos) << problems[0];
}

INSTANTIATE_TEST_SUITE_P(
    Contracts, Broken,
    ::testing::Values(
        BrokenCase{"no_driver_key", [](Diagnosis& d) { d.filter.driverKey = false; }, "amdagp"},
        BrokenCase{"redirected",
                   [](Diagnosis& d) {
                     d.filter.created = false;
                     d.filter.createResult = 0x80040154;
                     d.filter.treatAs = "{00000000-0000-0000-0000-000000000001}";
                   },
                   "TreatAs"},
        BrokenCase{"unregistered",
                   [](Diagnosis& d) {
                     d.filter.created = false;
                     d.filter.registered = false;
                   },
                   "not registered"},
        BrokenCase{"server_missing",
                   [](Diagnosis& d) {
                     d.filter.created = false;
                     d.filter.inprocServer = "C:\\gone\\enc.dll";
                   },
                   "C:\\gone\\enc.dll is not there"},
        BrokenCase{"server_refuses",
                   [](Diagnosis& d) {
                     d.filter.created = false;
                     d.filter.inprocServer = "C:\\enc.dll";
                     d.filter.serverFileFound = true;
                   },
                   "C:\\enc.dll did not create it"},
        BrokenCase{"no_i420", [](Diagnosis& d) { d.filter.pins[0].acceptsI420 = false; }, "I420"},
        BrokenCase{"no_pages", [](Diagnosis& d) { d.filter.propertyPages = false; }, "no property pages"},
        BrokenCase{"no_frame", [](Diagnosis& d) { d.page.frameShown = false; }, "property frame"},
        BrokenCase{"missing_control", [](Diagnosis& d) { d.page.controls[5].found = false; }, "control 1013"},
        BrokenCase{"wrong_control",
                   [](Diagnosis& d) {
                     d.page.controls[8].agrees = false;
                     d.page.controls[8].className = "Button";
                   },
                   "control 1103 (trackbar) is a window of class Button"},
        BrokenCase{"refused",
                   [](Diagnosis& d) {
                     d.stream.refused = true;
                     d.stream.picturesTaken = 5;
                     d.stream.refusedResult = 0x80004005;
                   },
                   "took 5 of 60 pictures, then refused", true},
        BrokenCase{"stalled",
                   [](Diagnosis& d) {
                     d.stream.stalled = true;
                     d.stream.picturesTaken = 7;
                   },
                   "blocked", true},
        BrokenCase{"stop_hung", [](Diagnosis& d) { d.stream.stopHung = true; }, "did not stop", true},
        BrokenCase{"lost_pictures", [](Diagnosis& d) { d.stream.facts.pictures = d.stream.facts.libraryFrames = 57; },
                   "57 of 60", true},
        BrokenCase{"pictures_in_continuations",
                   [](Diagnosis& d) {
                     d.stream.facts.pictures = d.stream.facts.libraryFrames = 57;
                     d.stream.facts.samplesWithoutStartCode = 3;
                   },
                   "57 of 60 pictures that begin with a start code; 3 samples have no start code", true},
        BrokenCase{"hidden_picture_starts", [](Diagnosis& d) { d.stream.facts.hiddenPictureStarts = 2; },
                   "2 pictures begin in samples the library takes whole", true},
        BrokenCase{"hidden_parameter_sets", [](Diagnosis& d) { d.stream.facts.hiddenParameterSets = 2; },
                   "lacks the parameter-set header", true},
        BrokenCase{"hidden_openings", [](Diagnosis& d) { d.stream.facts.hiddenOpenings = 1; },
                   "at the end of the frame before", true},
        BrokenCase{"leading_sample_without_start_code",
                   [](Diagnosis& d) {
                     d.stream.facts.samplesWithoutStartCode = 1;
                     d.stream.facts.leadingSampleWithoutStartCode = true;
                   },
                   "as a frame of their own", true},
        BrokenCase{"unasked_reordering", [](Diagnosis& d) { d.stream.facts.reordered = true; }, "reorders", true},
        BrokenCase{"no_parameter_sets", [](Diagnosis& d) { d.stream.facts.parameterSets = false; }, "no SPS", true},
        BrokenCase{"idr_refers_to_an_unknown_pps", [](Diagnosis& d) { d.stream.facts.idrsWithUnknownPps = 2; },
                   "2 IDR pictures refer to a PPS the stream has not brought", true},
        BrokenCase{"changing_sets_with_global_headers",
                   [](Diagnosis& d) {
                     d.stream.globalHeadersAsked = true;
                     d.stream.facts.parameterSetChanges = 8;
                   },
                   "changes its parameter sets during the stream (8 changes)", true},
        BrokenCase{"idr_interval", [](Diagnosis& d) { d.stream.facts.longestIdrGap = 30; }, "up to 30 pictures apart",
                   true},
        BrokenCase{"single_idr",
                   [](Diagnosis& d) {
                     d.stream.facts.idrPictures = 1;
                     d.stream.facts.idrInterval = d.stream.facts.shortestIdrGap = 0;
                     d.stream.facts.longestIdrGap = 60;
                   },
                   "up to 60 pictures apart, though one every 12", true},
        BrokenCase{"no_idr",
                   [](Diagnosis& d) {
                     d.stream.facts.idrPictures = 0;
                     d.stream.facts.idrInterval = d.stream.facts.shortestIdrGap = d.stream.facts.longestIdrGap = 0;
                   },
                   "no IDR picture", true},
        BrokenCase{"frames_are_not_pictures", [](Diagnosis& d) { d.stream.facts.libraryFrames = 61; },
                   "the library makes 61 frames of the stream's 60 pictures", true},
        BrokenCase{"library_missing",
                   [](Diagnosis& d) {
                     d.library.loaded = false;
                     d.library.loadError = "Norvane.dll not found";
                   },
                   "Norvane.dll not found"},
        BrokenCase{"library_opening", [](Diagnosis& d) { d.library.initResult = 3; }, "NORVInit answered 3"},
        BrokenCase{"library_frames", [](Diagnosis& d) { d.library.framesOut = 59; }, "59 frames for 60"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

TEST(Problems, AFilterThatIsNotCreatedIsJudgedOnNothingElse) {
  Diagnosis d = SoundDiagnosis();
  d.filter.created = false;
  d.filter.registered = false;
  d.page = {};
  d.stream = {};
  d.library = {};
  EXPECT_EQ(norvdiag::FindProblems(d).size(), 1u);
}

TEST(Report, JsonCarriesTheDocumentedKeys) {
  Diagnosis d = SoundDiagnosis();
  d.page.controls[5].found = false;
  d.problems = norvdiag::FindProblems(d);
  std::string json = norvdiag::JsonReport(d);
  for (const char* key : {"\"filter\": {",
                          "\"created\": true",
                          "\"name\": \"ATI Video Encoder\"",
                          "\"clsid\": \"{758C",
                          "\"inproc_server\": \"\"",
                          "\"controls\": [",
                          "\"id\": 1013",
                          "\"expected\": \"combo box\"",
                          "\"class\": \"ComboBox\"",
                          "\"found\": false",
                          "\"agrees\": true",
                          "\"time_stamps\": false",
                          "\"latency_pictures\": 0",
                          "\"nal_units_per_sample\": \"one\"",
                          "\"start_code_bytes\": [4]",
                          "\"access_unit_delimiters\": false",
                          "\"sei\": false",
                          "\"slices_per_picture\": 1",
                          "\"reordered\": false",
                          "\"parameter_sets_before_idr\": true",
                          "\"idr_interval\": 12",
                          "\"frames_in\": 60",
                          "\"frames_out\": 60",
                          "\"problems\": [\n    \"control 1013",
                          "\"verdict\": \"problems\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " not in\n" << json;
  }
  std::string text = norvdiag::TextReport(d);
  EXPECT_NE(text.find("Verdict: problems"), std::string::npos) << text;
}

TEST(Report, JsonEscapesQuotesBackslashesAndControlCharacters) {
  Diagnosis d;
  d.filter.inprocServer = "C:\\Windows\\\"x\".dll\n";
  std::string json = norvdiag::JsonReport(d);
  EXPECT_NE(json.find("\"inproc_server\": \"C:\\\\Windows\\\\\\\"x\\\".dll\\u000a\""), std::string::npos) << json;
}

}  // namespace
