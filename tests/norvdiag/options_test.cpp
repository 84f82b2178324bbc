// norvdiag's command line: what each option sets, and what it refuses.
#include "tools/norvdiag/core/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/common/page_table.h"

namespace {

using norvdiag::Options;

// Both parses write into the same Options object. The empty command line comes first, so what it
// leaves there are the defaults.
TEST(Options, DefaultsAndEveryOption) {
  Options o;
  std::string error;
  ASSERT_TRUE(norvdiag::ParseOptions({}, o, error));
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_EQ(o.frames, 60);
  EXPECT_EQ(o.gop, 12);
  EXPECT_TRUE(o.library);

  // The size, frame count, key-frame interval and library switch asked for here all differ from
  // the defaults checked above, so an option that is accepted but not stored fails the test.
  ASSERT_TRUE(norvdiag::ParseOptions({"--size", "320x240", "--frames", "7", "--gop", "60", "--b-frames", "2",
                                      "--timeout", "4", "--no-library", "--json", "r.json", "--record", "s.norvrec"},
                                     o, error))
      << error;
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 240);
  EXPECT_EQ(o.frames, 7);
  EXPECT_EQ(o.gop, 60);
  EXPECT_EQ(o.bFrames, 2);
  EXPECT_EQ(o.timeoutSeconds, 4);
  EXPECT_FALSE(o.library);
  EXPECT_EQ(o.jsonPath, "r.json");
  EXPECT_EQ(o.recordPath, "s.norvrec");
  // The index is the zero-based place in the list of intervals 0, 12, 15, 50, 60, so 60 is at 4.
  EXPECT_EQ(GopChoiceIndex(60), 4);
}

// Each refusal names the option, says what was wrong and what it takes.
TEST(Options, RefusesWhatItCannotUseAndSaysWhy) {
  // Each text in a row's second list must occur somewhere in the error. The sizes separate two
  // rules: 641x360 is in range but odd, while 8x8 is even but below 16. The last row expects file
  // names that differ only in case to count as one file.
  const struct {
    std::vector<std::string> args;
    std::vector<const char*> says;
  } bad[] = {
      {{"--size", "641x360"}, {"--size", "must be even", "it takes WxH, both even and from 16 to 4096"}},
      {{"--size", "640"}, {"--size", "not written WxH"}},
      {{"--size", "8x8"}, {"--size", "the width is not a whole number from 16 to 4096"}},
      {{"--frames", "0"}, {"--frames", "out of range", "from 1 to 100000"}},
      {{"--frames", "12x"}, {"--frames", "not a whole number"}},
      {{"--gop", "25"}, {"--gop", "offers no such key-frame interval", "one of 0, 12, 15, 50 or 60"}},
      {{"--b-frames", "-1"}, {"--b-frames", "out of range", "from 0 to 16"}},
      {{"--timeout"}, {"--timeout needs a value", "seconds"}},
      {{"--json", ""}, {"--json", "it is empty"}},
      {{"--verbose"}, {"unknown argument --verbose", "norvdiag takes --size"}},
      {{"--record"}, {"--record needs a value", "a file name"}},
      {{"--record", ""}, {"--record", "it is empty"}},
      // The report, written last, would take the recording's place.
      {{"--json", "out.json", "--record", "out.json"}, {"--json and --record both name out.json"}},
      {{"--record", "Diag\\R.DAT", "--json", "diag\\r.dat"}, {"--json and --record both name", "of its own"}},
  };
  // Options and error are new for each row, so no text from an earlier refusal can satisfy a later
  // one. The failure message reads args[0], so a row needs at least one argument.
  for (const auto& c : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(norvdiag::ParseOptions(c.args, o, error)) << c.args[0];
    for (const char* text : c.says) EXPECT_NE(error.find(text), std::string::npos) << error;
  }
}

TEST(Options, VersionAndHelpAreSwitches) {
  Options o;
  std::string error;
  // A switch stands alone, without a value after it.
  ASSERT_TRUE(norvdiag::ParseOptions({"--version"}, o, error));
  EXPECT_TRUE(o.version);
  EXPECT_FALSE(o.help);
}

}  // namespace
