// norvenc's command line: rates with suffixes, every option, and the lines
// that must be refused.
#include "tools/norvenc/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(ParseRate, SuffixesAndFractions) {
  const std::pair<const char*, int32_t> good[] = {
      {"0", 0},        {"2000000", 2000000},      {"2000k", 2000000},          {"2000K", 2000000},
      {"2M", 2000000}, {"2m", 2000000},           {"1.5M", 1500000},           {"0.128M", 128000},
      {"0.5k", 500},   {"2147483647", INT32_MAX}, {"2147.483647M", INT32_MAX},
  };
  for (const auto& [text, expected] : good) {
    int32_t value = -1;
    EXPECT_TRUE(ParseRate(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  // Too large, not whole bits, or not a number.
  for (const char* text :
       {"2147483648", "2148M", "2.5", "1.0000001M", "0.0005k", "1.M", ".5M", "k", "", "-1", "3G", "1e6", "2 M", "M2"}) {
    int32_t value = 7;
    EXPECT_FALSE(ParseRate(text, value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
}

TEST(ParseOptions, EveryOptionReachesItsField) {
  EncodeOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(Split("--bitrate 8M --tolerance=500k --keyint 60 --bframes=2 --global-header "
                                 "--frames 100 --timeout 0 -q clip.y4m -o out.h264"),
                           o, error))
      << error;
  EXPECT_EQ(o.action, EncodeOptions::Action::kEncode);
  EXPECT_EQ(o.input, "clip.y4m");
  EXPECT_EQ(o.output, "out.h264");
  EXPECT_EQ(o.bitRate, 8000000);
  EXPECT_EQ(o.tolerance, 500000);
  EXPECT_EQ(o.keyint, 60);
  EXPECT_EQ(o.bframes, 2);
  EXPECT_TRUE(o.globalHeader);
  EXPECT_EQ(o.frames, 100);
  EXPECT_EQ(o.timeoutSeconds, 0);
  EXPECT_TRUE(o.quiet);
}

TEST(ParseOptions, DefaultsAndStandardStreams) {
  EncodeOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(Split("- -o -"), o, error)) << error;
  EXPECT_EQ(o.input, "-");
  EXPECT_EQ(o.output, "-");
  EXPECT_EQ(o.bitRate, 2000000);
  EXPECT_EQ(o.tolerance, 4000000);
  EXPECT_EQ(o.keyint, 12);
  EXPECT_EQ(o.bframes, 0);
  EXPECT_FALSE(o.globalHeader);
  EXPECT_EQ(o.frames, -1);
  EXPECT_FALSE(o.quiet);
  // After "--" a name that looks like an option is the input.
  ASSERT_TRUE(ParseOptions(Split("-o out.h264 -- -clip.y4m"), o, error)) << error;
  EXPECT_EQ(o.input, "-clip.y4m");
}

TEST(ParseOptions, HelpAndVersionNeedNoFiles) {
  EncodeOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(Split("--help"), o, error));
  EXPECT_EQ(o.action, EncodeOptions::Action::kHelp);
  ASSERT_TRUE(ParseOptions(Split("-V"), o, error));
  EXPECT_EQ(o.action, EncodeOptions::Action::kVersion);
}

TEST(ParseOptions, BadLinesAreRefusedWithAReason) {
  const std::pair<const char*, const char*> bad[] = {
      {"-o out.h264", "no input"},
      {"clip.y4m", "no output"},
      {"a.y4m b.y4m -o out.h264", "more than one input"},
      {"clip.y4m -o out.h264 --fast", "unknown option --fast"},
      {"clip.y4m -o", "-o needs a value"},
      {"clip.y4m -o out.h264 --keyint", "--keyint needs a value"},
      {"clip.y4m -o out.h264 --keyint -5", "--keyint \"-5\""},
      {"clip.y4m -o out.h264 --bframes two", "--bframes \"two\""},
      {"clip.y4m -o out.h264 --bitrate 2G", "--bitrate \"2G\""},
      {"clip.y4m -o out.h264 --frames 0", "--frames \"0\""},
      {"clip.y4m -o out.h264 --quiet=yes", "--quiet takes no value"},
      {"clip.y4m -o out.h264 --global-header --bitrate 0", "--global-header needs a nonzero --bitrate"},
      {"clip.y4m --output=", "--output needs a file name"},
  };
  for (const auto& [line, says] : bad) {
    EncodeOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(Split(line), o, error)) << line;
    EXPECT_NE(error.find(says), std::string::npos) << line << ": " << error;
  }
}

}  // namespace
