// The contracts section and the problems come from one table of rules: no
// row holds beside a problem of its own, no row is broken beside a verdict
// of ok, the problems keep their own order where the contracts list
// another, and a call that did not return is the one cause of what it cut
// short.
#include "tools/norvdiag/core/rule_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/norvdiag/sound_diagnosis.h"
#include "tools/norvdiag/core/contracts.h"
#include "tools/norvdiag/core/problems.h"

namespace {

using norvdiag::Diagnosis;
using norvdiag_test::SoundDiagnosis;

// Breaks three facts at once: the driver key, the threading model and the creation itself. The
// server path is filled in and its file marked as found, so that a missing file does not join the
// causes.
void CreationRefusedByAMainThreadedClass(Diagnosis& d) {
  d.filter.driverKey = false;
  d.filter.threadingModel = "";
  d.filter.created = false;
  d.filter.inprocServer = "C:\\enc.dll";
  d.filter.serverFileFound = true;
}

// What the shell leaves of a filter whose call did not return: the facts
// gathered before it, nothing after.
void CallDidNotReturn(Diagnosis& d, const char* call) {
  // Records the call and its bound of 5 s, which the problem text quotes. Both library results go
  // back to their defaults, so the 60 frames of the sound fixture do not claim a run that never
  // took place. The stream is left as it is: how much of it survives depends on the call, so the
  // caller clears it where needed.
  d.unreturnedCall = call;
  d.callBoundSeconds = 5;
  d.library = {};
  d.libraryMultithreaded = {};
}

std::vector<std::string> Names(const std::vector<norvdiag::Contract>& contracts) {
  std::vector<std::string> names;
  for (const norvdiag::Contract& c : contracts) names.push_back(c.name);
  return names;
}

// EXPECT_NE does not stop the test, so the end iterator is checked again before it is read. A
// missing row returns false but has already failed the test, which keeps an EXPECT_FALSE around
// this call from passing on a misspelt name.
bool Holds(const std::vector<norvdiag::Contract>& contracts, const std::string& name) {
  auto c =
      std::find_if(contracts.begin(), contracts.end(), [&](const norvdiag::Contract& c) { return c.name == name; });
  EXPECT_NE(c, contracts.end()) << name;
  return c != contracts.end() && c->holds;
}

// A name that is not in the list gives names.size(), which is greater than any real index.
size_t IndexOf(const std::vector<std::string>& names, const std::string& name) {
  return static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin());
}

// Checks two rules over a range of broken diagnoses: a row with problems of its own must not hold,
// and the verdict is ok exactly when no row is broken.
TEST(RuleTable, NoRowHoldsBesideItsProblemOrBreaksBesideAnOkVerdict) {
  const struct {
    const char* name;
    void (*change)(Diagnosis&);
  } cases[] = {
      {"sound", [](Diagnosis&) {}},
      {"creation refused by a main-threaded class", CreationRefusedByAMainThreadedClass},
      {"creation that did not return",
       [](Diagnosis& d) {
         CreationRefusedByAMainThreadedClass(d);
         CallDidNotReturn(d, "Creating the filter");
       }},
      {"Run that did not return",
       [](Diagnosis& d) {
         CallDidNotReturn(d, "Run");
         // A Run that hangs leaves no recorded stream, so the fixture's facts about 60 pictures
         // have to go as well.
         d.stream.completed = false;
         d.stream.facts = {};
       }},
      {"Stop that did not return",
       [](Diagnosis& d) {
         CallDidNotReturn(d, "Stop");
         // The stream facts stay, because the samples were already recorded when Stop was called.
         d.stream.stopHung = true;
       }},
      {"picture starts hidden, so fewer frames",
       [](Diagnosis& d) {
         // Two of the fixture's 60 pictures begin where the library does not see them, so it
         // counts 60 - 2 = 58 frames. The two facts must be changed together to stay consistent.
         d.stream.facts.hiddenPictureStarts = 2;
         d.stream.facts.libraryFrames = 58;
       }},
      {"a leading sample, so a frame more",
       [](Diagnosis& d) {
         // The sample before the first picture is taken for a frame of its own: 60 + 1 = 61.
         d.stream.facts.samplesWithoutStartCode = 1;
         d.stream.facts.leadingSampleWithoutStartCode = true;
         d.stream.facts.libraryFrames = 61;
       }},
      {"sets hidden, so frames unlike their access units",
       [](Diagnosis& d) {
         // Hidden parameter sets do not change the number of frames, which stays at 60, but two of
         // those frames differ from their access units.
         d.stream.facts.hiddenParameterSets = 2;
         d.stream.facts.libraryFramesUnlike = 2;
       }},
      {"a library that does not load",
       [](Diagnosis& d) {
         // The failed load is copied to the multithreaded run, so both runs tell of the same
         // library.
         d.library.loaded = false;
         d.library.loadError = "Norvane.dll not found";
         d.libraryMultithreaded = d.library;
       }},
      {"a session refused to a multithreaded host",
       [](Diagnosis& d) {
         // The copy is made first and then changed, so the ordinary run stays sound and only the
         // multithreaded host is refused.
         d.libraryMultithreaded = d.library;
         d.libraryMultithreaded.initResult = 1;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Diagnosis d = SoundDiagnosis();
    c.change(d);
    const norvdiag::Rules table = norvdiag::RuleTable(d);
    ASSERT_FALSE(table.empty());
    // This is checked in one direction only. A row may be broken and carry no problem, as the
    // registration rows do when creating the filter did not return and the call is the one cause
    // given.
    for (const norvdiag::Rule& rule : table) {
      if (!rule.problems.empty()) EXPECT_FALSE(rule.holds) << rule.name << ": " << rule.problems[0];
    }
    // The other direction is checked over the whole table: one broken row is enough to need some
    // problem, though not necessarily its own, and with no broken row the list must be empty.
    const bool broken = std::any_of(table.begin(), table.end(), [](const norvdiag::Rule& r) { return !r.holds; });
    EXPECT_EQ(norvdiag::FindProblems(d).empty(), !broken);
  }
}

TEST(RuleTable, ProblemsKeepTheirOrderWhereTheContractsListAnother) {
  Diagnosis d = SoundDiagnosis();
  CreationRefusedByAMainThreadedClass(d);
  std::vector<std::string> names = Names(norvdiag::Contracts(d));
  // With the filter not created the contracts end at its creation, so the list is compared whole.
  // The threading model comes second here, but its problem comes third below, behind the failed
  // creation.
  ASSERT_EQ(names, (std::vector<std::string>{"driver key", "threading model", "filter created"}));
  std::vector<std::string> problems = norvdiag::FindProblems(d);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_NE(problems[0].find("amdagp is missing"), std::string::npos) << problems[0];
  EXPECT_NE(problems[1].find("cannot be created"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("registered with no ThreadingModel"), std::string::npos) << problems[2];

  // The same check for a stream: four problems in an order of their own, while the contracts put
  // the packaging rows first and reordering last.
  d = SoundDiagnosis();
  d.stream.facts.hiddenOpenings = 1;
  d.stream.facts.samplesWithoutStartCode = 1;
  d.stream.facts.leadingSampleWithoutStartCode = true;
  d.stream.facts.delimitersNotFirst = 2;
  d.stream.facts.reordered = true;
  names = Names(norvdiag::Contracts(d));
  EXPECT_LT(IndexOf(names, "NAL units per sample"), IndexOf(names, "frames per picture"));
  EXPECT_LT(IndexOf(names, "frames per picture"), IndexOf(names, "start codes"));
  EXPECT_LT(IndexOf(names, "start codes"), IndexOf(names, "reordering"));
  problems = norvdiag::FindProblems(d);
  ASSERT_EQ(problems.size(), 4u);
  EXPECT_NE(problems[0].find("1 delimiters or SEI units come in samples the library takes whole"), std::string::npos)
      << problems[0];
  EXPECT_NE(problems[1].find("comes before the first picture"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("2 access unit delimiters come behind other units"), std::string::npos) << problems[2];
  EXPECT_NE(problems[3].find("reorders pictures"), std::string::npos) << problems[3];
}

TEST(RuleTable, ACallThatDidNotReturnIsTheOneCauseOfWhatItCutShort) {
  // The registration's rules show what they found; the call is the cause.
  Diagnosis d = SoundDiagnosis();
  CreationRefusedByAMainThreadedClass(d);
  CallDidNotReturn(d, "Creating the filter");
  std::vector<norvdiag::Contract> contracts = norvdiag::Contracts(d);
  EXPECT_FALSE(Holds(contracts, "driver key"));
  EXPECT_FALSE(Holds(contracts, "threading model"));
  // The whole list is compared, so neither the missing driver key nor the threading model may add
  // a problem, although their rows are shown as broken above.
  EXPECT_EQ(norvdiag::FindProblems(d),
            std::vector<std::string>{"Creating the filter did not return within 5 s; the library's call that reaches "
                                     "the filter there would hang as well, and nothing more was asked of the filter"});

  // A stream cut short by Run has no samples to judge.
  d = SoundDiagnosis();
  CallDidNotReturn(d, "Run");
  d.stream.completed = false;
  d.stream.facts = {};
  EXPECT_FALSE(Holds(norvdiag::Contracts(d), "stream"));
  std::vector<std::string> problems = norvdiag::FindProblems(d);
  // Clearing the stream facts must not bring further problems, such as missing pictures or frames,
  // beside the call that caused the gap.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].find("Run did not return within 5 s"), 0u) << problems[0];

  // One whose Stop did not return was recorded whole, and is judged.
  d = SoundDiagnosis();
  CallDidNotReturn(d, "Stop");
  d.stream.stopHung = true;
  // A fault in the stream itself is added to show that it is still judged. The call comes first,
  // then the filter that did not stop, then the reordering.
  d.stream.facts.reordered = true;
  problems = norvdiag::FindProblems(d);
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].find("Stop did not return within 5 s"), 0u) << problems[0];
  EXPECT_NE(problems[1].find("the encoder filter did not stop"), std::string::npos) << problems[1];
  EXPECT_NE(problems[2].find("reorders pictures"), std::string::npos) << problems[2];
}

}  // namespace
