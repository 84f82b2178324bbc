// norvdiag's command line: what each option sets, and what it refuses.
#include "tools/norvdiag/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using norvdiag::Options;

TEST(Options, DefaultsAndEveryOption) {
  Options o;
  std::string error;
  ASSERT_TRUE(norvdiag::ParseOptions({}, o, error));
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_EQ(o.frames, 60);
  EXPECT_EQ(o.gop, 12);
  EXPECT_TRUE(o.library);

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
  EXPECT_EQ(norvdiag::GopChoiceIndex(60), 4);
}

TEST(Options, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string>> bad = {
      {"--size", "641x360"},                                                           // odd
      {"--size", "640"},     {"--frames", "0"}, {"--frames", "12x"}, {"--gop", "25"},  // not on the page
      {"--b-frames", "-1"},  {"--timeout"},     {"--verbose"},       {"--record"},
  };
  for (const auto& args : bad) {
    Options o;
    std::string error;
    EXPECT_FALSE(norvdiag::ParseOptions(args, o, error)) << args[0];
    EXPECT_NE(error.find(args[0]), std::string::npos) << error;
  }
}

}  // namespace
