// Each broken contract gives a problem that names its cause; a sound filter
// gives none. And the JSON carries the facts under the documented keys.
#include "tools/norvdiag/core/problems.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "encoder_page.h"
#include "tests/norvdiag/sound_diagnosis.h"
#include "tools/norvdiag/core/bridge_rules.h"
#include "tools/norvdiag/core/contracts.h"
#include "tools/norvdiag/core/report.h"
#include "tools/norvdiag/core/stream_rules.h"

namespace {

using norvdiag::Diagnosis;
using norvdiag_test::SoundDiagnosis;

// This is the baseline of the tests below, which start from SoundDiagnosis and change a few facts.
// If it already had a problem, their counts of zero or one would say nothing about the change. The
// three judgements checked here, the problem list, the stream check and the contract table, must
// agree with each other.
TEST(Problems, SoundFilterHasNone) {
  Diagnosis d = SoundDiagnosis();
  EXPECT_TRUE(norvdiag::FindProblems(d).empty());
  EXPECT_TRUE(norvdiag::StreamAssumptionsHold(d.stream));
  for (const norvdiag::Contract& c : norvdiag::Contracts(d)) EXPECT_TRUE(c.holds) << c.name << ": " << c.found;
}

// What the library's splitter and graph take as they come: reported, never a problem.
struct HandledCase {
  const char* name;
  // A plain function pointer takes a lambda only if it captures nothing, so a case has to carry
  // its values inside its own body.
  void (*change)(Diagnosis&);
};

// GoogleTest finds this overload through the namespace of the type, so it must stay beside
// HandledCase. It makes a failure show the case's name instead of the bytes of the struct.
void PrintTo(const HandledCase& c, std::ostream* os) { *os << c.name; }

class Handled : public ::testing::TestWithParam<HandledCase> {};

TEST_P(Handled, IsNoProblemAndBreaksNoContract) {
  Diagnosis d = SoundDiagnosis();
  GetParam().change(d);
  auto problems = norvdiag::FindProblems(d);
  // The message after << is evaluated only when the expectation fails, and then the list has at
  // least one entry, so problems[0] exists.
  EXPECT_TRUE(problems.empty()) << problems[0];
  EXPECT_TRUE(norvdiag::StreamAssumptionsHold(d.stream));
  for (const norvdiag::Contract& c : norvdiag::Contracts(d)) EXPECT_TRUE(c.holds) << c.name << ": " << c.found;
}

// The last argument turns each name into the end of a test name, so names must be unique and made
// of letters, digits and underscores. Several rows are the harmless side of a rule whose broken
// side is in the Contracts table below. For example, a shortest IDR gap of 3 passes where one
// every 12 was asked, because IDR frames may come early, while a longest gap of 30 is a problem
// there.
INSTANTIATE_TEST_SUITE_P(
    Library, Handled,
    ::testing::Values(
        HandledCase{"time_stamps", [](Diagnosis& d) { d.stream.facts.timeStamps = true; }},
        HandledCase{"delay", [](Diagnosis& d) { d.stream.facts.latencyPictures = 5; }},
        HandledCase{"several_nal_units", [](Diagnosis& d) { d.stream.facts.severalNalUnitsPerSample = true; }},
        HandledCase{"three_byte_start_codes",
                    [](Diagnosis& d) {
                      // Both lengths occur in one stream here, while the sound stream has 4 bytes
                      // only.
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
                      // Eight changes over four ids are accepted because global headers were not
                      // asked for. The same eight changes with globalHeadersAsked set are a
                      // problem in the Contracts table.
                      d.stream.facts.parameterSetChanges = 8;
                      d.stream.facts.spsIds = d.stream.facts.ppsIds = {0, 1, 2, 3};
                    }},
        HandledCase{"idrs_closer_than_asked", [](Diagnosis& d) { d.stream.facts.shortestIdrGap = 3; }},
        HandledCase{"prefix_units", [](Diagnosis& d) { d.stream.facts.prefixUnits = 120; }},
        HandledCase{"reordering_with_b_frames_asked",
                    [](Diagnosis& d) {
                      // The request is what makes this acceptable: reordered without any B-frames
                      // asked is the case unasked_reordering below.
                      d.stream.bFramesAsked = 2;
                      d.stream.facts.reordered = true;
                      d.stream.facts.bSlices = true;
                    }}),
    [](const ::testing::TestParamInfo<HandledCase>& info) { return std::string(info.param.name); });

// A case has to give exactly one problem, so its change must not upset a second rule on the way.
// Where two facts depend on each other, the change sets both.
struct BrokenCase {
  const char* name;
  void (*breakIt)(Diagnosis&);
  const char* cause;      // a part of the one problem expected
  // Left out, this is false, and the test then requires that the stream check still holds: a fault
  // of the registration, the pins, the page or the library must not be blamed on the stream.
  bool inStream = false;  // a fault of the encoder's own stream
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class Broken : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(Broken, GivesOneProblemNamingTheCause) {
  Diagnosis d = SoundDiagnosis();
  GetParam().breakIt(d);
  auto problems = norvdiag::FindProblems(d);
  // The two sides must be equal, so this checks both directions: a stream fault makes the check
  // fail, and any other fault leaves it true.
  EXPECT_EQ(norvdiag::StreamAssumptionsHold(d.stream), !GetParam().inStream);
  // The contract table shows the same fault as a broken row.
  auto contracts = norvdiag::Contracts(d);
  // It is enough that some row is broken; which one is not checked here. The text of the problem
  // below is what ties the fault to its cause.
  EXPECT_TRUE(std::any_of(contracts.begin(), contracts.end(), [](const norvdiag::Contract& c) { return !c.holds; }));
  // This has to be an ASSERT because the next line reads problems[0]. With too many problems the
  // message shows the first and the last of them, and with none it stays empty.
  ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems[0] + " / " + problems.back());
  EXPECT_NE(problems[0].find(GetParam().cause), std::string::npos) << problems[0];
}

// Besides the change itself, a row gives a piece of text that the single problem must contain.
// Where the text has numbers, they come from the facts: 57 pictures left of the 60 sent give "57
// of 60".
INSTANTIATE_TEST_SUITE_P(
    Contracts, Broken,
    ::testing::Values(
        BrokenCase{"no_driver_key", [](Diagnosis& d) { d.filter.driverKey = false; }, "amdagp"},
        BrokenCase{"redirected",
                   [](Diagnosis& d) {
                     // A filter that was not created can have several causes, and the other facts
                     // decide which one is named. Here a TreatAs entry sends the class elsewhere,
                     // and the problem must say so. The three cases after this one clear created
                     // as well and differ in the registration and the server file.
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
                     // The path is given but serverFileFound is not set, so the problem names the
                     // file as absent. The next case sets that flag, and the blame moves from the
                     // file to the server that did not create the filter.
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
        BrokenCase{"main_threaded_class", [](Diagnosis& d) { d.filter.threadingModel = ""; },
                   "registered with no ThreadingModel, so COM makes it only in a process's main single-threaded "
                   "apartment"},
        BrokenCase{"unknown_threading_model", [](Diagnosis& d) { d.filter.threadingModel = "Neutral"; },
                   "registered with ThreadingModel \"Neutral\", so COM makes it only"},
        BrokenCase{"no_i420", [](Diagnosis& d) { d.filter.pins[0].acceptsI420 = false; }, "I420"},
        BrokenCase{"no_pages", [](Diagnosis& d) { d.filter.propertyPages = false; }, "no property pages"},
        BrokenCase{"no_frame", [](Diagnosis& d) { d.page.frameShown = false; }, "property frame"},
        BrokenCase{"missing_control", [](Diagnosis& d) { d.page.controls[5].found = false; }, "control 1013"},
        BrokenCase{"wrong_control",
                   [](Diagnosis& d) {
                     // The index follows the order of the controls in SoundDiagnosis: 8 is the
                     // trackbar 1103, and 5, used in the case before, is the combo box 1013. If
                     // the order changes there, these indexes have to change too.
                     d.page.controls[8].agrees = false;
                     d.page.controls[8].className = "Button";
                   },
                   "control 1103 (trackbar) is a window of class Button"},
        BrokenCase{"refused",
                   [](Diagnosis& d) {
                     // Refusing is told apart from stalling below: here the encoder answered with
                     // an error code after 5 of the 60 pictures, there it took 7 and the call did
                     // not come back.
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
                     // The library's frame count goes down together with the pictures, because a
                     // difference between the two is a problem of its own (see
                     // frames_are_not_pictures, 61 against 60). The 3 samples without a start code
                     // make up the difference of 60 - 57, and the problem must mention them.
                     // Without them the same 57 is reported as plainly lost pictures.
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
                     // The count alone is harmless, as continuation_samples shows with 3 of them.
                     // What breaks the stream is that such a sample comes first, with no frame
                     // before it to continue.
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
                     // The request for global headers is what turns the changes into a problem,
                     // since a header handed over once cannot follow sets that change later.
                     d.stream.globalHeadersAsked = true;
                     d.stream.facts.parameterSetChanges = 8;
                   },
                   "changes its parameter sets during the stream (8 changes)", true},
        BrokenCase{"idr_interval", [](Diagnosis& d) { d.stream.facts.longestIdrGap = 30; }, "up to 30 pictures apart",
                   true},
        BrokenCase{"single_idr",
                   [](Diagnosis& d) {
                     // With a single IDR picture there is no distance between two of them, so the
                     // interval and the shortest gap are 0. The longest gap is the whole stream of
                     // 60 pictures, and it is this value that is held against the 12 asked for.
                     d.stream.facts.idrPictures = 1;
                     d.stream.facts.idrInterval = d.stream.facts.shortestIdrGap = 0;
                     d.stream.facts.longestIdrGap = 60;
                   },
                   "up to 60 pictures apart, though one every 12", true},
        BrokenCase{"no_idr",
                   [](Diagnosis& d) {
                     // All the gaps are 0 when there is no IDR picture. That must give the one
                     // problem that there is none, and not a second one about the interval.
                     d.stream.facts.idrPictures = 0;
                     d.stream.facts.idrInterval = d.stream.facts.shortestIdrGap = d.stream.facts.longestIdrGap = 0;
                   },
                   "no IDR picture", true},
        BrokenCase{"frames_are_not_pictures", [](Diagnosis& d) { d.stream.facts.libraryFrames = 61; },
                   "the library makes 61 frames of the stream's 60 pictures", true},
        BrokenCase{"library_missing",
                   [](Diagnosis& d) {
                     // The loader's own text has to reach the problem unchanged, so that the
                     // reader sees which file was not found.
                     d.library.loaded = false;
                     d.library.loadError = "Norvane.dll not found";
                   },
                   "Norvane.dll not found"},
        BrokenCase{"library_opening", [](Diagnosis& d) { d.library.initResult = 3; }, "NORVInit answered 3"},
        BrokenCase{"library_frames", [](Diagnosis& d) { d.library.framesOut = 59; }, "59 frames for 60"},
        BrokenCase{"library_from_a_multithreaded_host",
                   [](Diagnosis& d) {
                     // The facts are copied from the sound run first, so that the second run
                     // differs from it in nothing but the answer of NORVInit. The problem must
                     // also say which kind of host thread got that answer.
                     d.libraryMultithreaded = d.library;
                     d.libraryMultithreaded.initResult = 1;
                   },
                   "from a host thread of the multithreaded apartment, NORVInit answered 1"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return std::string(info.param.name); });

// Without the driver's service key NORVIsOK answers 1. With the software
// encoder filter that is a sound install, explained in the report; with any
// other filter it is a problem.
TEST(Problems, NoDriverKeyIsAProblemOnlyWithoutTheSoftwareEncoder) {
  // The test goes through the driver key and the software encoder in three combinations: no key
  // with the software encoder, no key without it, and both together.
  Diagnosis d = SoundDiagnosis();
  d.filter.driverKey = false;
  d.install.softwareEncoder = true;
  d.install.probed = true;
  d.install.probeResult = 1;
  // The result is stored in the diagnosis because the text and JSON reports take the list of
  // problems from there; they have to be written after this step.
  d.problems = norvdiag::FindProblems(d);
  EXPECT_TRUE(d.problems.empty()) << d.problems[0];
  // The first argument says whether there are problems. Only when there are none do the install
  // and the driver key decide between the plain "ok" and the one with an explanation.
  EXPECT_EQ(norvdiag::VerdictText(false, d.install, d.filter.driverKey), "ok (software encoder, no hardware driver)");
  const std::string text = norvdiag::TextReport(d);
  EXPECT_NE(text.find("Verdict: ok (software encoder, no hardware driver)"), std::string::npos) << text;
  EXPECT_NE(text.find("NORVIsOK answered 1: it looks for the hardware driver's service key"), std::string::npos);
  EXPECT_NE(norvdiag::JsonReport(d).find("\"verdict\": \"ok (software encoder, no hardware driver)\""),
            std::string::npos);
  for (const norvdiag::Contract& c : norvdiag::Contracts(d)) EXPECT_TRUE(c.holds) << c.name << ": " << c.found;

  // This flag is the one fact that changes, so the problem that now appears comes from the kind of
  // encoder alone.
  d.install.softwareEncoder = false;
  d.problems = norvdiag::FindProblems(d);
  ASSERT_EQ(d.problems.size(), 1u);
  EXPECT_NE(d.problems[0].find("amdagp is missing"), std::string::npos) << d.problems[0];
  // The driver key is the first row of the contract table. The row held above with the same absent
  // key, so it too takes the software encoder into account.
  EXPECT_FALSE(norvdiag::Contracts(d)[0].holds);
  EXPECT_EQ(norvdiag::VerdictText(true, d.install, d.filter.driverKey), "problems");
  // The driver's key with the software filter (a prepared test machine) is plainly ok.
  d.filter.driverKey = true;
  // d.problems still holds the result of the step before, which does not matter here: VerdictText
  // works from its arguments.
  d.install.softwareEncoder = true;
  EXPECT_EQ(norvdiag::VerdictText(false, d.install, d.filter.driverKey), "ok");
}

// A file of the bridge in C:\N\, of the release 1.2.0.0.
norvdiag::BridgeFile BridgeFile(const std::string& name, uint16_t machine) {
  // The name may carry a subfolder, which then becomes part of the path: "x64\Norvane.dll" gives
  // C:\N\x64\Norvane.dll. The values follow the order of the struct's fields: name, found, path,
  // version, company and what the image header says.
  return {name, true, "C:\\N\\" + name, "1.2.0.0", "Norvane", {pe::ImageStatus::kMachine, machine}};
}

// The 64-bit bridge installed beside the 32-bit DLLs of C:\N\, whole and of
// one release, on a 64-bit Windows.
void AddSoundBridge(Diagnosis& d) {
  // Tests below reach into this list by position: index 1 is the 32-bit Norvane.dll, whose version
  // the bridge is compared with, and the encoder filter is last so that pop_back removes it. The
  // filter's own version differs from the release, and that is no problem.
  d.install.modules = {{"norvdiag.exe", true, "C:\\N\\norvdiag.exe", "1.2.0.0", "Norvane"},
                       {"Norvane.dll", true, "C:\\N\\Norvane.dll", "1.2.0.0", "Norvane"},
                       {"Pellmark.dll", true, "C:\\N\\Pellmark.dll", "1.2.0.0", "Norvane"},
                       {"Framewell.dll", true, "C:\\N\\Framewell.dll", "1.2.0.0", "Norvane"},
                       {"encoder filter (atiVEnc.dll)", true, "C:\\Windows\\System32\\atiVEnc.dll", "8.1.1.0", "AMD"}};
  norvdiag::BridgeFacts& b = d.bridge;
  b.windows64 = true;
  b.wow64 = true;
  b.nativeMachine = "amd64";
  b.detectedBy = "IsWow64Process2";
  b.folder = "C:\\N\\";
  b.library = BridgeFile("x64\\Norvane.dll", pe::kMachineAmd64);
  b.logging = BridgeFile("x64\\Pellmark.dll", pe::kMachineAmd64);
  b.norvenc = BridgeFile("x64\\norvenc.exe", pe::kMachineAmd64);
  // The helper is the one 32-bit program of the bridge, and it lies beside the 32-bit DLLs and not
  // in x64, because it loads those DLLs on behalf of a 64-bit host.
  b.helper = BridgeFile("norvbridge32.exe", pe::kMachineI386);
}

// Looks for a part of a line, so it suits lists in which other entries may stand beside the one
// wanted.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&part](const std::string& l) { return l.find(part) != std::string::npos; });
}

TEST(Bridge, ASoundBridgeIsNoProblemAndSaysWhichProcessLoadsWhat) {
  Diagnosis d = SoundDiagnosis();
  AddSoundBridge(d);
  d.problems = norvdiag::FindProblems(d);
  EXPECT_TRUE(d.problems.empty()) << d.problems[0];
  // The whole list is compared, so a sound bridge must give this single line and no further
  // remarks.
  EXPECT_EQ(norvdiag::BridgeInformation(d.bridge, d.install),
            std::vector<std::string>{"the bridge is in place for 64-bit hosts"});
  const std::string text = norvdiag::TextReport(d);
  // A text that ends in a line break also fixes the end of its line, so nothing may be added after
  // it. The two lines with "loads" show the split: the 64-bit host takes only the x64 files, and
  // the helper takes the 32-bit DLLs together with the filter.
  for (const char* line :
       {"64-bit hosts (the bridge)\n",
        "  Windows:           64-bit (native machine amd64; norvdiag runs under WoW64; told by IsWow64Process2)",
        "  x64\\Norvane.dll    1.2.0.0 (Norvane) amd64 C:\\N\\x64\\Norvane.dll\n",
        "  norvbridge32.exe   1.2.0.0 (Norvane) i386 C:\\N\\norvbridge32.exe\n",
        "  a 64-bit host loads C:\\N\\x64\\Norvane.dll and C:\\N\\x64\\Pellmark.dll\n",
        "  norvbridge32.exe (32-bit, C:\\N\\norvbridge32.exe) loads C:\\N\\Norvane.dll, C:\\N\\Pellmark.dll, "
        "C:\\N\\Framewell.dll and the encoder filter's C:\\Windows\\System32\\atiVEnc.dll\n",
        "Verdict: ok\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " not in\n" << text;
  }
  const std::string json = norvdiag::JsonReport(d);
  // Backslashes are escaped twice here, once for C++ and once for JSON, so four of them in the
  // source stand for one in the path.
  for (const char* key :
       {"\"bridge\": {", "\"windows_64bit\": true", "\"native_machine\": \"amd64\"", "\"wow64\": true",
        "\"detected_by\": \"IsWow64Process2\"", "\"installed\": true", "\"judged\": true",
        "\"name\": \"x64\\\\Norvane.dll\"", "\"machine\": \"amd64\"", "\"name\": \"norvbridge32.exe\"",
        "\"machine\": \"i386\"", "\"process\": \"a 64-bit host\"", "\"bits\": 64", "\"bits\": 32", "\"path\": null",
        "\"loads\": [", "\"C:\\\\N\\\\x64\\\\Pellmark.dll\"", "\"information\": [",
        "\"the bridge is in place for 64-bit hosts\""}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " not in\n" << json;
  }
}

// What breaks a 64-bit host's calls: one problem each on a 64-bit Windows,
// which changes the verdict as every other problem does.
struct BridgeCase {
  const char* name;
  void (*breakIt)(Diagnosis&);
  const char* cause;
};

void PrintTo(const BridgeCase& c, std::ostream* os) { *os << c.name; }

class BrokenBridge : public ::testing::TestWithParam<BridgeCase> {};

// The same finding is judged twice, once on each kind of Windows. A case must therefore change
// only the files of the bridge and leave the facts about Windows alone, since the second half sets
// those itself.
TEST_P(BrokenBridge, IsOneProblemOnA64BitWindowsAndInformationOnA32BitOne) {
  Diagnosis d = SoundDiagnosis();
  AddSoundBridge(d);
  GetParam().breakIt(d);
  d.problems = norvdiag::FindProblems(d);
  ASSERT_EQ(d.problems.size(), 1u) << (d.problems.empty() ? "" : d.problems[0] + " / " + d.problems.back());
  EXPECT_NE(d.problems[0].find(GetParam().cause), std::string::npos) << d.problems[0];
  EXPECT_EQ(norvdiag::VerdictText(true, d.install, d.filter.driverKey), "problems");
  // A finding is shown in one place only: once it counts as a problem, the bridge has no
  // information lines left.
  EXPECT_TRUE(norvdiag::BridgeInformation(d.bridge, d.install).empty());
  EXPECT_NE(norvdiag::TextReport(d).find("Verdict: problems\n  - " + d.problems[0]), std::string::npos);
  // The filter's contracts are no part of it.
  for (const norvdiag::Contract& c : norvdiag::Contracts(d)) EXPECT_TRUE(c.holds) << c.name;
  // A filter that cannot be created does not hide it.
  d.filter.created = false;
  // More problems are expected now, at least the filter's own, so the count of one no longer
  // applies and the list is searched instead.
  d.filter.registered = false;
  EXPECT_TRUE(Has(norvdiag::FindProblems(d), GetParam().cause));

  // On a 32-bit Windows no 64-bit host runs: the same finding is information.
  d = SoundDiagnosis();
  AddSoundBridge(d);
  GetParam().breakIt(d);
  // The three facts have to agree on a 32-bit system. The way of detection is left as it was, so
  // the text expected below still names IsWow64Process2 but no longer mentions WoW64.
  d.bridge.windows64 = false;
  d.bridge.wow64 = false;
  d.bridge.nativeMachine = "i386";
  d.problems = norvdiag::FindProblems(d);
  EXPECT_TRUE(d.problems.empty()) << d.problems[0];
  const std::vector<std::string> information = norvdiag::BridgeInformation(d.bridge, d.install);
  // The first line explains why nothing is judged, and the second carries the finding itself, with
  // words in front that say where it would matter.
  ASSERT_EQ(information.size(), 2u);
  EXPECT_NE(information[0].find("this Windows is 32-bit"), std::string::npos) << information[0];
  EXPECT_NE(information[1].find("on a 64-bit Windows this would be a problem: "), std::string::npos);
  EXPECT_NE(information[1].find(GetParam().cause), std::string::npos) << information[1];
  const std::string text = norvdiag::TextReport(d);
  EXPECT_NE(
      text.find("  Windows:           32-bit (native machine i386; told by IsWow64Process2): no 64-bit host runs here"),
      std::string::npos)
      << text;
  EXPECT_NE(text.find("Verdict: ok\n"), std::string::npos);
  // The flag in the JSON tells a reader that the findings were not counted, which the verdict "ok"
  // alone would not show.
  EXPECT_NE(norvdiag::JsonReport(d).find("\"judged\": false"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, BrokenBridge,
    ::testing::Values(
        BridgeCase{"helper_missing",
                   [](Diagnosis& d) {
                     // The image facts are cleared together with found, as no header can be read
                     // from an absent file. The one problem must be that the helper is missing,
                     // without a second about its machine type.
                     d.bridge.helper.found = false;
                     d.bridge.helper.image = {};
                   },
                   "x64\\Norvane.dll is installed (C:\\N\\x64\\Norvane.dll) but its 32-bit helper norvbridge32.exe is "
                   "missing (C:\\N\\norvbridge32.exe), so every NORVIsOK and NORVInit of a 64-bit host fails"},
        BridgeCase{"helper_64bit",
                   [](Diagnosis& d) {
                     // The file is there and is a valid image, but for amd64. The problem quotes
                     // the machine from the header, which sets it apart from the next case, where
                     // there is no such header to quote.
                     d.bridge.helper.image = {pe::ImageStatus::kMachine, pe::kMachineAmd64};
                   },
                   "the bridge's helper C:\\N\\norvbridge32.exe is not a 32-bit (i386) program (its PE header names "
                   "amd64): x64\\Norvane.dll refuses to start it"},
        BridgeCase{"helper_not_pe",
                   [](Diagnosis& d) {
                     d.bridge.helper.image = {pe::ImageStatus::kNotPe, 0};
                   },
                   "is not a 32-bit (i386) program (not a PE image)"},
        BridgeCase{"library_32bit",
                   [](Diagnosis& d) {
                     // This is the reverse of the helper's rule: the library is loaded into the
                     // 64-bit host itself, so it must be amd64, and i386 is refused.
                     d.bridge.library.image = {pe::ImageStatus::kMachine, pe::kMachineI386};
                   },
                   "x64\\Norvane.dll (C:\\N\\x64\\Norvane.dll) is not a 64-bit (amd64) image (its PE header names "
                   "i386), so a 64-bit host cannot load it"},
        BridgeCase{"library_truncated",
                   [](Diagnosis& d) {
                     // A header that is cut short leaves the machine unknown. It counts as not
                     // being a 64-bit image, and the reason in brackets changes.
                     d.bridge.library.image = {pe::ImageStatus::kTruncated, 0};
                   },
                   "is not a 64-bit (amd64) image (truncated PE header)"},
        BridgeCase{"logging_missing",
                   [](Diagnosis& d) {
                     // The bridge still works without this file, yet its absence counts as a
                     // problem, because the log lines of the 64-bit side are lost.
                     d.bridge.logging.found = false;
                     d.bridge.logging.image = {};
                   },
                   "x64\\Pellmark.dll is missing (C:\\N\\x64\\Pellmark.dll): x64\\Norvane.dll works without it, "
                   "but writes none of its own lines"},
        BridgeCase{"versions_differ", [](Diagnosis& d) { d.bridge.library.fileVersion = "1.1.0.0"; },
                   "x64\\Norvane.dll is version 1.1.0.0 but the 32-bit Norvane.dll that serves its calls "
                   "(C:\\N\\Norvane.dll) is version 1.2.0.0"}),
    [](const ::testing::TestParamInfo<BridgeCase>& info) { return std::string(info.param.name); });

// Without x64\Norvane.dll no 64-bit host can use this install, whatever
// else of the bridge is there or not: information, never a problem.
TEST(Bridge, NoBridgeInstalledIsInformation) {
  Diagnosis d = SoundDiagnosis();
  AddSoundBridge(d);
  // The path stays although the file was not found, so that the report can say where it was looked
  // for. The version and the company are empty, and the JSON must show them as null.
  d.bridge.library = {"x64\\Norvane.dll", false, "C:\\N\\x64\\Norvane.dll", "", "", {}};
  // With the library in place, an absent helper or logging file is a problem by itself. Here they
  // must stay silent, since the absence of the library settles the matter.
  d.bridge.logging.found = d.bridge.norvenc.found = d.bridge.helper.found = false;
  d.problems = norvdiag::FindProblems(d);
  EXPECT_TRUE(d.problems.empty()) << d.problems[0];
  // No process is listed at all, not even the helper. That is why the text below has no " loads "
  // line and the JSON gives null for the processes.
  EXPECT_TRUE(norvdiag::WhoLoadsWhat(d.bridge, d.install).empty());
  EXPECT_EQ(norvdiag::BridgeInformation(d.bridge, d.install),
            std::vector<std::string>{"no 64-bit bridge installed (no C:\\N\\x64\\Norvane.dll): only 32-bit hosts can "
                                     "use this install"});
  const std::string text = norvdiag::TextReport(d);
  EXPECT_NE(text.find("  x64\\Norvane.dll    not found (C:\\N\\x64\\Norvane.dll)\n"), std::string::npos) << text;
  EXPECT_EQ(text.find(" loads "), std::string::npos) << text;
  EXPECT_NE(text.find("  note: no 64-bit bridge installed"), std::string::npos);
  EXPECT_NE(text.find("Verdict: ok\n"), std::string::npos);
  // What is not there is null.
  const std::string json = norvdiag::JsonReport(d);
  for (const char* key : {"\"installed\": false", "\"judged\": false", "\"processes\": null", "\"file_version\": null",
                          "\"company\": null", "\"machine\": null"}) {
    EXPECT_NE(json.find(key), std::string::npos) << key << " not in\n" << json;
  }
}

// The helper names the filter's DLL from its registration; without one it
// says so, and an unknown version is no difference of versions.
TEST(Bridge, LoadsWithoutAFilterAndVersionsUnknown) {
  Diagnosis d = SoundDiagnosis();
  AddSoundBridge(d);
  // This takes away the encoder filter, which AddSoundBridge puts last.
  d.install.modules.pop_back();
  // The 64-bit library still says 1.2.0.0. A plain comparison of the two texts would find a
  // difference, so the unknown value has to be left out of it.
  d.install.modules[1].fileVersion = norvdiag::kUnknown;
  EXPECT_TRUE(norvdiag::FindProblems(d).empty());
  const std::vector<norvdiag::ProcessLoads> loads = norvdiag::WhoLoadsWhat(d.bridge, d.install);
  // The 64-bit host is first and the helper second; the index below relies on that. With the
  // filter gone, the "and" moves in front of Framewell.dll, the last file left.
  ASSERT_EQ(loads.size(), 2u);
  EXPECT_EQ(norvdiag::LoadsLine(loads[1]),
            "norvbridge32.exe (32-bit, C:\\N\\norvbridge32.exe) loads C:\\N\\Norvane.dll, C:\\N\\Pellmark.dll and "
            "C:\\N\\Framewell.dll; no encoder filter is registered");
}

// Answers of calls never made are null, never 0, which means success.
TEST(Report, AnswersOfCallsNotMadeAreNull) {
  Diagnosis d = SoundDiagnosis();
  // Default facts stand for a library run that was not made.
  d.library = norvdiag::LibraryFacts{};
  std::string json = norvdiag::JsonReport(d);
  EXPECT_NE(json.find("\"init_result\": null"), std::string::npos) << json;
  EXPECT_NE(json.find("\"encode_result\": null"), std::string::npos);
  EXPECT_NE(json.find("\"norvisok\": null"), std::string::npos);
  // Now the library was loaded and NORVInit answered 1, so that answer appears as a number.
  // Encoding did not follow a failed opening, and its result has to stay null.
  d.library.ran = true;
  d.library.loaded = true;
  d.library.initResult = 1;
  json = norvdiag::JsonReport(d);
  EXPECT_NE(json.find("\"init_result\": 1"), std::string::npos);
  EXPECT_NE(json.find("\"encode_result\": null"), std::string::npos);
}

TEST(Problems, AFilterThatIsNotCreatedIsJudgedOnNothingElse) {
  Diagnosis d = SoundDiagnosis();
  d.filter.created = false;
  d.filter.registered = false;
  // The page, the stream and the library go back to their defaults, as they are when there is no
  // filter to run them with. Judged by themselves they could look broken, but the one problem must
  // be the filter that was not created.
  d.page = {};
  d.stream = {};
  d.library = {};
  EXPECT_EQ(norvdiag::FindProblems(d).size(), 1u);
}

TEST(Report, JsonCarriesTheDocumentedKeys) {
  Diagnosis d = SoundDiagnosis();
  // Index 5 is control 1013. Taking it away gives the JSON a control that was not found next to
  // others that agree, and a problem and verdict to show.
  d.page.controls[5].found = false;
  d.problems = norvdiag::FindProblems(d);
  std::string json = norvdiag::JsonReport(d);
  // Some entries check more than a key. The problem list is matched with its line break and
  // indentation and with control 1013 as its first entry, so a change of layout fails here too.
  // The number of NAL units per sample is written as a word, although the fact behind it is a yes
  // or no.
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
