// The report states no answer the library did not give: a call that never
// returned is said not to have, and is null in the JSON, never 0 (which
// means success). What norvdiag itself could not do for want of memory is a
// problem of its own that names the step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/norvdiag/core/contracts.h"
#include "tools/norvdiag/core/own_problems.h"
#include "tools/norvdiag/core/report.h"

namespace {

using norvdiag::Diagnosis;
using norvdiag::LibraryFacts;

// The change is a plain function pointer, so the case table can hold captureless lambdas. It runs
// last and therefore overrides the loaded library set here; what it leaves alone keeps its
// default, and for the call results that default is 0, the value that means success.
Diagnosis WithLibraryRun(void (*change)(LibraryFacts&)) {
  Diagnosis d;
  d.filter.created = true;
  d.library.ran = d.library.loaded = true;
  change(d.library);
  return d;
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(LibraryAnswers, OfACallThatDidNotReturnAreUnknown) {
  const struct {
    const char* name;
    void (*change)(LibraryFacts&);
    std::vector<std::string> json;
    std::vector<std::string> text;
    const char* contract;
  } cases[] = {
      {"NORVInit never returned",
       [](LibraryFacts& l) {
         // initResult is left at its default of 0 here. The report has to look at initUnanswered
         // before it prints the result, or a hung NORVInit would read as a success; the encode
         // result must be null too, since no encode could follow.
         l.initUnanswered = l.stuck = true;
         l.stuckIn = "NORVInit";
       },
       {"\"init_result\": null", "\"encode_result\": null", "\"stuck\": true"},
       {"  NORVInit:          did not return\n"},
       "NORVInit did not return"},
      {"a NORVEncode never returned",
       [](LibraryFacts& l) {
         // Here initUnanswered stays false, so NORVInit keeps its real answer of 0 while the
         // encode result is null. Three frames went in and none came out, hence "3 / 0" in the
         // text and "0 out for 3 in" in the contract.
         l.encodeUnanswered = l.stuck = true;
         l.stuckIn = "NORVEncode";
         l.framesIn = 3;
       },
       {"\"init_result\": 0", "\"encode_result\": null"},
       {"  NORVInit:          0\n", "  NORVEncode:        did not return\n", "  frames in/out:     3 / 0\n"},
       "0 out for 3 in, stuck in NORVEncode"},
      {"every call returned",
       [](LibraryFacts& l) { l.framesIn = l.framesOut = 60; },
       {"\"init_result\": 0", "\"encode_result\": 0"},
       {"  NORVInit:          0\n", "  NORVEncode:        0\n"},
       "60 out for 60 in"},
      {"NORVInit refused",
       [](LibraryFacts& l) { l.initResult = 1; },
       {"\"init_result\": 1", "\"encode_result\": null"},
       {"  NORVInit:          1\n"},
       "NORVInit answered 1"},
  };
  // In the refused case no unanswered flag is set, yet encode_result must still be null: a session
  // that answered 1 never got as far as an encode.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Diagnosis d = WithLibraryRun(c.change);
    const std::string json = norvdiag::JsonReport(d);
    for (const std::string& part : c.json) EXPECT_TRUE(Has(json, part)) << part << " in\n" << json;
    const std::string text = norvdiag::TextReport(d);
    for (const std::string& line : c.text) EXPECT_TRUE(Has(text, line)) << line << " in\n" << text;
    // An answer that is not there is not printed either.
    if (d.library.initUnanswered) EXPECT_FALSE(Has(text, "NORVEncode:"));
    // The library's outcome is expected in the last contract, so a contract added behind it breaks
    // this check. The ASSERT guards back(), which is undefined on an empty vector.
    const std::vector<norvdiag::Contract> contracts = norvdiag::Contracts(d);
    ASSERT_FALSE(contracts.empty());
    EXPECT_EQ(contracts.back().found, c.contract);
  }
}

TEST(OwnProblems, RunningOutOfMemoryNamesTheStepAndIsInTheReport) {
  Diagnosis d;
  // The size is set because the message quotes it, as 4096x2304.
  d.width = 4096;
  d.height = 2304;
  // As long as no step is named there is no problem, and the JSON says null.
  EXPECT_TRUE(norvdiag::OwnProblems(d).empty());
  EXPECT_TRUE(Has(norvdiag::JsonReport(d), "\"out_of_memory\": null"));

  d.outOfMemory = "analysing the encoder's stream";
  const std::vector<std::string> problems = norvdiag::OwnProblems(d);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0],
            "norvdiag ran out of memory while analysing the encoder's stream (4096x2304), so that part is not "
            "judged; a smaller --size or fewer --frames may fit");
  // OwnProblems only returns its findings. They must be stored in the diagnosis before the text
  // report is made, because the verdict lists what d.problems holds.
  d.problems = problems;
  EXPECT_TRUE(Has(norvdiag::JsonReport(d), "\"out_of_memory\": \"analysing the encoder's stream\""));
  EXPECT_TRUE(Has(norvdiag::TextReport(d), "Verdict: problems\n  - norvdiag ran out of memory while analysing"));
}

}  // namespace
