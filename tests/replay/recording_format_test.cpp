// The recording format: what norvdiag writes is what the stand-in reads,
// byte for byte as the format states, and a damaged file is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "common/recording/sample_recording.h"

namespace {

using recording::ParseResult;
using recording::Sample;

// The two samples differ in flags, start code length and sign of the start time; the second
// carries times without kTimed, so the tests also show that times are stored whatever the flags.
std::vector<Sample> TwoSamples() {
  Sample first;
  first.flags = recording::kSyncPoint | recording::kTimed;
  first.after = 1;
  first.start = 400000;
  first.stop = 800000;
  first.bytes = {0, 0, 0, 1, 0x67, 0x42};
  Sample second;
  second.flags = recording::kDiscontinuity;
  second.after = 3;
  second.start = -5;
  second.stop = 0;
  second.bytes = {0, 0, 1, 0x41};
  return {first, second};
}

TEST(RecordingFormat, LaysOutEachSampleLittleEndianAfterTheMagic) {
  const std::vector<uint8_t> file = recording::SerializeRecording(TwoSamples());
  // The 8-byte magic, then for each sample a 28-byte header and its bytes: 74 in all.
  ASSERT_EQ(file.size(), 8u + 28 + 6 + 28 + 4);
  EXPECT_EQ(std::memcmp(file.data(), "NORVREC1", 8), 0);
  // Length, flags and after take 4 bytes each, start and stop 8 each. 400000 is 0x061A80, hence 80
  // 1a 06; 800000 is 0x0C3500, hence 00 35 0c.
  const std::vector<uint8_t> header = {6,    0, 0, 0, 3, 0, 0, 0,    1,    0, 0, 0, 0x80, 0x1a,
                                       0x06, 0, 0, 0, 0, 0, 0, 0x35, 0x0c, 0, 0, 0, 0,    0};
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 8, file.begin() + 36), header);
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + 36, file.begin() + 42), TwoSamples()[0].bytes);
  // A negative time keeps its two's complement.
  EXPECT_EQ(file[42 + 12], 0xFB);
  // The second header begins at 8 + 28 + 6 = 42 and its start 12 bytes on, so -5 runs from FB at
  // 54 to the sign byte FF at 61.
  EXPECT_EQ(file[42 + 19], 0xFF);
}

// A writer that streams the file, sample by sample, writes the same bytes.
TEST(RecordingFormat, SampleHeadersAfterTheMagicMakeTheWholeFile) {
  std::vector<uint8_t> streamed(recording::kMagic, recording::kMagic + sizeof recording::kMagic);
  for (Sample s : TwoSamples()) {
    const std::vector<uint8_t> bytes = std::move(s.bytes);
    s.bytes.clear();
    const auto header = recording::SampleHeader(s, static_cast<uint32_t>(bytes.size()));
    streamed.insert(streamed.end(), header.begin(), header.end());
    streamed.insert(streamed.end(), bytes.begin(), bytes.end());
  }
  EXPECT_EQ(streamed, recording::SerializeRecording(TwoSamples()));
}

TEST(RecordingFormat, ReadsBackWhatItWrote) {
  const std::vector<Sample> written = TwoSamples();
  const std::vector<uint8_t> file = recording::SerializeRecording(written);
  std::vector<Sample> read;
  ASSERT_EQ(recording::ParseRecording(file.data(), file.size(), &read), ParseResult::kOk);
  ASSERT_EQ(read.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    const Sample& want = written[i];
    EXPECT_EQ(read[i].flags, want.flags);
    EXPECT_EQ(read[i].after, want.after);
    EXPECT_EQ(read[i].start, want.start);
    EXPECT_EQ(read[i].stop, want.stop);
    EXPECT_EQ(read[i].bytes, want.bytes);
  }
  // A recording without samples is still valid. read holds two samples from above, so this also
  // shows that a successful parse replaces the output instead of adding to it.
  const std::vector<uint8_t> empty = recording::SerializeRecording({});
  ASSERT_EQ(recording::ParseRecording(empty.data(), empty.size(), &read), ParseResult::kOk);
  EXPECT_TRUE(read.empty());
}

// Each damaged file is a copy of a good one with a single fault, so the result can be tied to that
// fault.
TEST(RecordingFormat, RefusesDamagedFilesAndLeavesTheOutputAlone) {
  const std::vector<uint8_t> good = recording::SerializeRecording(TwoSamples());
  struct Case {
    const char* what;
    std::vector<uint8_t> file;
    ParseResult result;
  };
  // 27 of the first header's 28 bytes remain.
  std::vector<uint8_t> cutInHeader(good.begin(), good.begin() + 8 + 27);
  std::vector<uint8_t> cutInBytes(good.begin(), good.end() - 1);
  std::vector<uint8_t> unknownFlag = good;
  // Flags lie 4 bytes into the header; the first sample's 3 becomes 0x0B.
  unknownFlag[8 + 4] |= 0x08;
  std::vector<uint8_t> afterDecreases = good;
  // Sample two's after lies 8 bytes into its header, at 50; it drops from 3 to 0, below the first
  // sample's 1.
  afterDecreases[8 + 28 + 6 + 8] = 0;
  std::vector<uint8_t> hugeLength = good;
  // This is the length's highest byte, so 6 becomes 0xFF000006, far past the end of the file.
  hugeLength[8 + 3] = 0xFF;
  std::vector<uint8_t> otherMagic = good;
  otherMagic[7] = '2';
  const Case cases[] = {
      {"a header cut short", cutInHeader, ParseResult::kTruncated},
      {"the last sample's bytes cut short", cutInBytes, ParseResult::kTruncated},
      {"a length past the end", hugeLength, ParseResult::kTruncated},
      {"a flag bit the format lacks", unknownFlag, ParseResult::kUnknownFlags},
      {"after going down", afterDecreases, ParseResult::kAfterDecreases},
      {"another magic", otherMagic, ParseResult::kNotARecording},
      {"nothing at all", {}, ParseResult::kNotARecording},
  };
  for (const Case& c : cases) {
    // Starting with one sample tells an untouched output from one that was cleared or partly
    // filled before the parse failed.
    std::vector<Sample> read(1);
    EXPECT_EQ(recording::ParseRecording(c.file.data(), c.file.size(), &read), c.result) << c.what;
    EXPECT_EQ(read.size(), 1u) << c.what;
  }
}

}  // namespace
