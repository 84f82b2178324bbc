/*
 * Sends one line of each text kind through LogLine and compares what arrives at the recording Log:
 * level, text and length. The kinds differ in the length they pass and in where they cut a long
 * line. A second test runs the check of a format's conversions against argument signatures as a
 * plain function, so that refused pairs can be listed as well as accepted ones.
 */
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <string>
#include <vector>

#include "stream/log_line.h"
#include "stream/log_text.h"
#include "tests/stream/recorded_log.h"

namespace {

using log_text::Signature;

constexpr FixedText kFixed = "a fixed line";
constexpr NulCountedText kNulCounted = "a line with its NUL";
constexpr Fixed200Text kFixed200 = "a line of the 200-byte kind";
constexpr FormatText<int, const char*> kFormat{"%d frames: %s"};
constexpr Format200Text<unsigned long> kFormat200{"the error: 0x%08lX"};
// A lone %s lets the argument decide the line's length, so a 300-character string runs into each
// kind's limit.
constexpr FormatText<const char*> kWhole{"%s"};
constexpr Format200Text<const char*> kWhole200{"%s"};

// Each kind reaches Pellmark's Log with the length its lines always had.
TEST(LogLineTest, EachKindPassesItsLength) {
  const std::string longText(300, 'x');
  // The list is shared by the whole test program, so lines of earlier tests have to go first.
  RecordedLog().clear();
  LogLine(kLogDebug, kFixed);
  LogLine(kLogError, kNulCounted);
  LogLine(kLogError, kFixed200);
  LogLine(kLogDebug, kFormat, 3, "lost");
  LogLine(kLogError, kFormat200, 0x80004005ul);
  LogLine(kLogError, kWhole, longText.c_str());
  LogLine(kLogError, kWhole200, longText.c_str());
  // The second text has 19 characters, and its length of 20 counts the NUL. The 200-byte kinds
  // pass 200 however short the text is. Of 300 characters the plain format keeps 255 and passes
  // 255; the 200-byte one keeps 199, leaving room for the NUL, and still passes 200.
  const std::vector<RecordedLine> expected = {
      {kLogDebug, "a fixed line", 12},
      {kLogError, "a line with its NUL", 20},
      {kLogError, "a line of the 200-byte kind", 200},
      {kLogDebug, "3 frames: lost", 14},
      {kLogError, "the error: 0x80004005", 200},
      {kLogError, std::string(255, 'x'), 255},
      {kLogError, std::string(199, 'x'), 200},
  };
  EXPECT_EQ(RecordedLog(), expected);
}

// sizeof a fixed text stays its literal's, as the tests of its lines read it.
static_assert(sizeof kFixed == sizeof "a fixed line", "a fixed text is its literal");
// sizeof counts the literal's NUL, so this is 20; any extra member in the type would break the
// equality.
static_assert(sizeof kNulCounted == sizeof "a line with its NUL", "a fixed text is its literal");

struct FormatRow {
  const char* format;
  const char* signature;
  bool takes;
};

// The check a format text's declaration makes of its conversions.
TEST(LogLineTest, FormatTakesExactlyItsDeclaredArguments) {
  // Types have to match exactly, not just in size: %d refuses long although both have 32 bits on
  // Windows. %hd takes int because a short is promoted when passed. Each * takes an int of its
  // own, so "%-5.2s|%*d|%.*d" needs five arguments, while %% takes none.
  const FormatRow rows[] = {
      {"%d", Signature<int>::value, true},
      {"%d", Signature<long>::value, false},
      {"%d", Signature<unsigned>::value, false},
      {"%u", Signature<int>::value, false},
      {"%hd", Signature<int>::value, true},
      {"0x%08lX", Signature<unsigned long>::value, true},
      {"0x%08lX", Signature<unsigned>::value, false},
      {"%lu", Signature<long>::value, false},
      {"%lld", Signature<long long>::value, true},
      {"%lld", Signature<long>::value, false},
      {"%llu", Signature<unsigned long long>::value, true},
      {"%" PRId64, Signature<int64_t>::value, true},
      {"%s: %d", Signature<const char*, int>::value, true},
      {"%s: %d", Signature<int, const char*>::value, false},
      {"%-5.2s|%*d|%.*d", Signature<const char*, int, int, int, int>::value, true},
      {"%p %f", Signature<const void*, double>::value, true},
      {"100%% %d", Signature<int>::value, true},
      {"no conversion", Signature<>::value, true},
      {"%d and %d", Signature<int>::value, false},
      {"%d", Signature<int, int>::value, false},
      {"%% %d", Signature<>::value, false},
      {"%zu", Signature<unsigned long>::value, false},
      {"%n", Signature<int>::value, false},
      {"%ls", Signature<const char*>::value, false},
      {"%d %", Signature<int>::value, false},
  };
  for (const FormatRow& row : rows) {
    EXPECT_EQ(log_text::FormatTakes(row.format, row.signature), row.takes) << row.format << " / " << row.signature;
  }
}

}  // namespace
