/*
 * Runs one table of configuration texts through the parser twice: whole, against the expected
 * values, and in small chunks, against the result of the whole text. A last test hands the parser
 * a callback and checks which log levels it is told, and in what order.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/configuration_parser.h"

namespace {
// In both expected values -1 means that no valid line set it. The levels are 0 for VERBOSE, 1 for
// DEBUG and 2 for ERROR; manual mode is 0 or 1.
struct Case {
  const char* name;
  std::string text;
  int32_t logLevel;
  int32_t manualMode;
};

// 15 characters of text and 25 spaces. The spaces spoil the value, so this line sets no level, but
// at exactly 40 characters it does not stop the reading either.
const std::string k40 = "LOG_LEVEL=ERROR" + std::string(25, ' ');  // 40 characters

const Case kCases[] = {
    {"empty file", "", -1, -1},
    {"each value", "LOG_LEVEL=VERBOSE\nMANUAL=TRUE\n", 0, 1},
    {"debug and false", "LOG_LEVEL=DEBUG\nMANUAL=FALSE\n", 1, 0},
    {"last valid line wins", "LOG_LEVEL=ERROR\nLOG_LEVEL=VERBOSE\n", 0, -1},
    {"an invalid value does not undo", "LOG_LEVEL=ERROR\nLOG_LEVEL=LOUD\n", 2, -1},
    {"case counts", "log_level=ERROR\nLOG_LEVEL=Error\nmanual=TRUE\n", -1, -1},
    {"spaces count", "LOG_LEVEL = ERROR\nLOG_LEVEL= ERROR\nMANUAL=TRUE \n", -1, -1},
    {"crlf lines", "LOG_LEVEL=ERROR\r\nMANUAL=TRUE\r\n", 2, 1},
    {"a lone carriage return is part of the value", "MANUAL=TRUE\rX\n", -1, -1},
    {"last line without line feed", "MANUAL=FALSE\nLOG_LEVEL=ERROR", 2, 0},
    {"no equals sign", "LOG_LEVEL\nMANUAL\n", -1, -1},
    {"value may hold '='", "LOG_LEVEL=ERROR=\n", -1, -1},
    {"key of 20 characters is looked at", "AAAAAAAAAAAAAAAAAAAA=1\nMANUAL=TRUE\n", -1, 1},
    {"equals after position 20 is ignored", "MANUAL_____________X=TRUE\nMANUAL=TRUE\n", -1, 1},
    {"byte-order mark joins the first key", "\xEF\xBB\xBFLOG_LEVEL=ERROR\nMANUAL=TRUE\n", -1, 1},
    {"a 40-character line keeps reading", k40 + "\nMANUAL=TRUE\n", -1, 1},
    {"a 41st character cuts and ends", "LOG_LEVEL=ERROR" + std::string(26, 'x') + "\nMANUAL=TRUE\n", -1, -1},
    {"lines before a cut line count, lines after do not",
     "MANUAL=TRUE\nLOG_LEVEL=VERBOSE\n" + std::string(50, 'x') + "\nLOG_LEVEL=ERROR\n", 0, 1},
    {"ctrl-z ends the file", "MANUAL=TRUE\n\x1aMANUAL=FALSE\n", -1, 1},
};
}  // namespace

TEST(ConfigurationParser, TableOfFiles) {
  for (const Case& c : kCases) {
    ConfigurationValues v = ParseConfiguration(c.text.data(), c.text.size());
    EXPECT_EQ(v.logLevel, c.logLevel) << c.name;
    EXPECT_EQ(v.manualMode, c.manualMode) << c.name;
  }
}

// The file is read in chunks; where a chunk ends must not matter.
TEST(ConfigurationParser, ChunkBoundariesDoNotMatter) {
  for (const Case& c : kCases) {
    ConfigurationValues whole = ParseConfiguration(c.text.data(), c.text.size());
    // With one byte per chunk each "\r\n" is split between two calls, and keys and values are cut
    // at every position.
    for (size_t chunk = 1; chunk <= 3; ++chunk) {
      ConfigurationParser parser;
      bool reading = true;
      for (size_t at = 0; at < c.text.size() && reading; at += chunk) {
        // Feed answers false when nothing after this point counts; the loop then stops and Finish
        // is left out.
        reading = parser.Feed(c.text.data() + at, std::min(chunk, c.text.size() - at));
      }
      // Finish takes in a last line that has no line feed, such as the LOG_LEVEL=ERROR that ends
      // one of the texts.
      if (reading) parser.Finish();
      EXPECT_EQ(parser.values().logLevel, whole.logLevel) << c.name << " chunk " << chunk;
      EXPECT_EQ(parser.values().manualMode, whole.manualMode) << c.name << " chunk " << chunk;
    }
  }
}

namespace {
// The callback is a plain function without a context argument, so what it hears is kept here and
// must be cleared before each use.
std::vector<int32_t> levelsHeard;
void HearLevel(int32_t level) { levelsHeard.push_back(level); }
}  // namespace

// Each valid LOG_LEVEL line reaches the sink as it is read, repeats included;
// invalid ones and lines after a cut line do not.
TEST(ConfigurationParser, TellsEveryValidLogLevelLineInOrder) {
  const std::string text = "LOG_LEVEL=ERROR\nLOG_LEVEL=LOUD\nLOG_LEVEL=VERBOSE\nLOG_LEVEL=VERBOSE\n" +
                           std::string(41, 'x') + "\nLOG_LEVEL=DEBUG\n";
  levelsHeard.clear();
  ConfigurationParser parser(HearLevel);
  if (parser.Feed(text.data(), text.size())) parser.Finish();
  // ERROR gives 2, LOUD is skipped and the two VERBOSE lines give 0 and 0. The line of 41
  // characters ends the reading, so DEBUG is not heard.
  EXPECT_EQ(levelsHeard, (std::vector<int32_t>{2, 0, 0}));
  EXPECT_EQ(parser.values().logLevelLines, 3);
  EXPECT_EQ(parser.values().logLevel, 0);
}
