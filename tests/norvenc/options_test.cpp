// norvenc's command line: rates with suffixes, every option, and the lines
// that must be refused.
#include "tools/norvenc/options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "encoder_page.h"

namespace {

// Gives ParseRate, ParseFrameRate and ParseOptions literal text and compares what they store: a
// number, the fields of an EncodeOptions or the error message. A command line is written as one
// string and Split cuts it at whitespace, so quoting has no effect and no argument can be empty or
// hold a space. The tests that loop over command lines make a fresh EncodeOptions for each, so
// nothing set by one line shows in the next. A refused line is matched by a fragment of its error,
// which leaves the rest of the wording free to change.
std::vector<std::string> Split(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(ParseRate, SuffixesAndFractions) {
  // A suffix scales by 1000 or 1000000 in either case: "0.128M" is 0.128 * 1000000 = 128000, and
  // "2147.483647M" lands exactly on INT32_MAX.
  const std::pair<const char*, int32_t> good[] = {
      {"0", 0},        {"2000000", 2000000},      {"2000k", 2000000},          {"2000K", 2000000},
      {"2M", 2000000}, {"2m", 2000000},           {"1.5M", 1500000},           {"0.128M", 128000},
      {"0.5k", 500},   {"2147483647", INT32_MAX}, {"2147.483647M", INT32_MAX},
  };
  for (const auto& [text, expected] : good) {
    // No entry expects -1, so a call that returns true without storing a value fails the
    // comparison.
    int32_t value = -1;
    EXPECT_TRUE(ParseRate(text, value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  // Too large, not whole bits, or not a number.
  for (const char* text :
       {"2147483648", "2148M", "2.5", "1.0000001M", "0.0005k", "1.M", ".5M", "k", "", "-1", "3G", "1e6", "2 M", "M2"}) {
    // A refused text must leave the caller's value alone, hence the 7. "2148M" is 2148000000, just
    // past INT32_MAX, "0.0005k" is half a bit and "1.0000001M" is 1000000.1 bits.
    int32_t value = 7;
    EXPECT_FALSE(ParseRate(text, value)) << text;
    EXPECT_EQ(value, 7) << text;
  }
}

TEST(ParseOptions, EveryOptionReachesItsField) {
  EncodeOptions o;
  std::string error;
  // Values follow as the next word or after "=", and the line mixes both forms. The rates,
  // intervals and counts differ from the defaults checked in the next test, so an option that is
  // accepted but not stored fails.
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
  // -1 stands for a line without --frames; a count of 0 is refused, as the table of bad lines
  // shows.
  EXPECT_EQ(o.frames, -1);
  EXPECT_FALSE(o.quiet);
  // After "--" a name that looks like an option is the input.
  ASSERT_TRUE(ParseOptions(Split("-o out.h264 -- -clip.y4m"), o, error)) << error;
  // The same object still holds "-" from the first parse, so the old input must be replaced and
  // not counted as a second one.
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

TEST(ParseFrameRate, WholeFractionsAndDecimals) {
  // A decimal becomes its digits over a power of ten and is not reduced: "29.97" gives 2997/100
  // and "0.5" gives 5/10, not 1/2.
  const std::tuple<const char*, int32_t, int32_t> good[] = {
      {"25", 25, 1}, {"30000/1001", 30000, 1001}, {"29.97", 2997, 100}, {"23.976", 23976, 1000}, {"0.5", 5, 10},
  };
  for (const auto& [text, num, den] : good) {
    int32_t n = 0;
    int32_t d = 0;
    EXPECT_TRUE(ParseFrameRate(text, n, d)) << text;
    EXPECT_EQ(n, num) << text;
    EXPECT_EQ(d, den) << text;
  }
  for (const char* text : {"0", "0/1", "25/0", "-25", "25/", "/2", "25.", "1.2345678", "fast", "", "2147483648"}) {
    // One good term is not enough, as "25/0" and "/2" show, and the numerator must keep its 7.
    // "1.2345678" is refused although 12345678 and 10000000 would both fit an int32_t.
    int32_t n = 7;
    int32_t d = 7;
    EXPECT_FALSE(ParseFrameRate(text, n, d)) << text;
    EXPECT_EQ(n, 7) << text;
  }
}

// Raw input is told by --input-res, --fps or the .yuv name; its size and rate
// come from the options.
TEST(ParseOptions, RawInput) {
  // Without --fps the rate is 25/1 and fpsGiven stays false, which tells the default apart from a
  // 25 the user asked for.
  const struct {
    const char* line;
    int32_t width, height, fpsNum, fpsDen;
    bool fpsGiven;
  } cases[] = {
      {"--input-res 1280x720 --fps 30000/1001 in.yuv -o out.h264", 1280, 720, 30000, 1001, true},
      {"--input-res=320x240 clip.YUV -o out.h264", 320, 240, 25, 1, false},
      {"--fps=29.97 --input-res 640x360 - -o -", 640, 360, 2997, 100, true},
      {"--input-res 642x362 clip.raw -o out.h264", 642, 362, 25, 1, false},
  };
  for (const auto& c : cases) {
    EncodeOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions(Split(c.line), o, error)) << c.line << ": " << error;
    EXPECT_TRUE(o.rawInput) << c.line;
    EXPECT_EQ(o.inputWidth, c.width) << c.line;
    EXPECT_EQ(o.inputHeight, c.height) << c.line;
    EXPECT_EQ(o.fpsNum, c.fpsNum) << c.line;
    EXPECT_EQ(o.fpsDen, c.fpsDen) << c.line;
    EXPECT_EQ(o.fpsGiven, c.fpsGiven) << c.line;
  }
  EncodeOptions o;
  std::string error;
  ASSERT_TRUE(ParseOptions(Split("clip.y4m -o out.h264"), o, error));
  EXPECT_FALSE(o.rawInput);
}

// An output named .mp4, in any case, is written as MP4; any other as Annex B.
TEST(ParseOptions, Mp4OutputByItsName) {
  // Only the ending of the whole name counts: the folder "dir.h264" does not matter,
  // "out.mp4.h264" ends in something else, and "mp4" has no dot.
  const std::pair<const char*, bool> outputs[] = {
      {"out.mp4", true}, {"OUT.MP4", true},       {"dir.h264/x.Mp4", true}, {"out.h264", false},
      {"-", false},      {"out.mp4.h264", false}, {"mp4", false},
  };
  for (const auto& [output, mp4] : outputs) {
    EncodeOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions(Split(std::string("clip.y4m -o ") + output), o, error)) << error;
    EXPECT_EQ(o.mp4Output, mp4) << output;
  }
}

// Every interval the page lists is taken; any other would be replaced by the
// page without a word, so it is refused with the list.
TEST(ParseOptions, KeyintOnlyFromThePagesList) {
  for (int32_t interval : gopSizeChoices) {
    EncodeOptions o;
    std::string error;
    ASSERT_TRUE(ParseOptions(Split("--keyint " + std::to_string(interval) + " clip.y4m -o out.h264"), o, error))
        << error;
    EXPECT_EQ(o.keyint, interval);
  }
  // 1, 25 and 30 lie between listed intervals and 100 lies above them all; none may be moved to a
  // neighbour.
  for (const char* interval : {"1", "25", "30", "100"}) {
    EncodeOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(Split(std::string("--keyint ") + interval + " clip.y4m -o out.h264"), o, error));
    EXPECT_NE(error.find(std::string("--keyint ") + interval + " is not a key-frame interval"), std::string::npos)
        << error;
    // This text spells the list out, while the loop above follows gopSizeChoices, so a change to
    // that list needs a change here too.
    EXPECT_NE(error.find("it takes 0, 12, 15, 50 or 60"), std::string::npos) << error;
  }
}

TEST(ParseOptions, BadLinesAreRefusedWithAReason) {
  // Some lines pin which reason wins. "-5" after --keyint is read as its value and not as an
  // option, "--output=" is told apart from a missing output, and --fps alone makes "-" raw input,
  // which then lacks a size.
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
      {"clip.yuv -o out.h264", "has no header to tell its frame size: give it with --input-res WxH"},
      {"--fps 25 - -o out.h264", "has no header to tell its frame size"},
      {"--input-res 640 clip.yuv -o out.h264", "--input-res \"640\" is not a frame size WxH"},
      {"--input-res 0x360 clip.yuv -o out.h264", "--input-res \"0x360\""},
      {"--input-res 40000x360 clip.yuv -o out.h264", "--input-res \"40000x360\""},
      {"--input-res 640x360 --fps 1/0 clip.yuv -o out.h264", "--fps \"1/0\" is not a frame rate"},
  };
  for (const auto& [line, says] : bad) {
    EncodeOptions o;
    std::string error;
    EXPECT_FALSE(ParseOptions(Split(line), o, error)) << line;
    // No fragment is empty, so a refusal that leaves the error blank fails here.
    EXPECT_NE(error.find(says), std::string::npos) << line << ": " << error;
  }
}

}  // namespace
