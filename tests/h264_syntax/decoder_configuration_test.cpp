// The decoder configuration record against ffmpeg's avcC for the same
// parameter sets, for each profile libx264 makes, and the SPS's own facts.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/h264/decoder_configuration.h"
#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/start_codes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The payload of the first avcC box in an MP4 file.
Bytes AvcCOf(const Bytes& mp4) {
  for (size_t i = 4; i + 4 <= mp4.size(); ++i) {
    if (std::memcmp(mp4.data() + i, "avcC", 4) != 0) continue;
    size_t size = (size_t{mp4[i - 4]} << 24) | (size_t{mp4[i - 3]} << 16) | (size_t{mp4[i - 2]} << 8) | mp4[i - 1];
    if (size < 8 || i - 4 + size > mp4.size()) return {};
    return Bytes(mp4.begin() + static_cast<long>(i + 4), mp4.begin() + static_cast<long>(i - 4 + size));
  }
  return {};
}

// The stream's parameter sets in Annex B, as NORVGetSPSPPS hands them out,
// with an SEI between them that the record must leave out.
Bytes ParameterSetsOf(const Bytes& stream) {
  Bytes sets;
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(stream.data(), stream.size())) {
    int type = h264::NalTypeOf(stream[nal.header]);
    if (type == h264::kNalSps || type == h264::kNalPps) {
      sets.insert(sets.end(), stream.begin() + static_cast<long>(nal.begin),
                  stream.begin() + static_cast<long>(nal.end));
    }
    if (type == h264::kNalSps) sets.insert(sets.end(), {0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80});
  }
  return sets;
}

TEST(DecoderConfiguration, EqualsFfmpegsAvcCForEveryProfile) {
  const std::string folder = "testrun/syntax_streams/profile_";
  for (const char* profile : {"baseline", "main", "high", "high10", "high422", "high444"}) {
    SCOPED_TRACE(profile);
    Bytes stream = ReadFile(folder + profile + ".h264");
    Bytes expected = AvcCOf(ReadFile(folder + profile + ".mp4"));
    ASSERT_FALSE(stream.empty());
    ASSERT_FALSE(expected.empty());
    Bytes sets = ParameterSetsOf(stream);
    EXPECT_EQ(h264::BuildDecoderConfiguration(sets.data(), sets.size()), expected);
    // The sets given twice, as a stream that repeats them: the same record.
    Bytes twice = sets;
    twice.insert(twice.end(), sets.begin(), sets.end());
    EXPECT_EQ(h264::BuildDecoderConfiguration(twice.data(), twice.size()), expected);
    // Followed by a picture too long for the record's lengths, as in a
    // first access unit at 1080p: the picture is no set, and changes nothing.
    Bytes withPicture = sets;
    withPicture.insert(withPicture.end(), {0, 0, 0, 1, 0x65});
    withPicture.insert(withPicture.end(), 70000, 0xA5);
    EXPECT_EQ(h264::BuildDecoderConfiguration(withPicture.data(), withPicture.size()), expected);
  }
}

TEST(DecoderConfiguration, NothingWithoutBothKindsOfSet) {
  Bytes stream = ReadFile("testrun/syntax_streams/profile_high.h264");
  Bytes sets = ParameterSetsOf(stream);
  std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(sets.data(), sets.size());
  ASSERT_GE(units.size(), 3u);
  Bytes spsOnly(sets.begin(), sets.begin() + static_cast<long>(units[1].end));  // the SPS and the SEI
  Bytes ppsOnly(sets.begin() + static_cast<long>(units[2].begin), sets.end());
  EXPECT_TRUE(h264::BuildDecoderConfiguration(spsOnly.data(), spsOnly.size()).empty());
  EXPECT_TRUE(h264::BuildDecoderConfiguration(ppsOnly.data(), ppsOnly.size()).empty());
  EXPECT_TRUE(h264::BuildDecoderConfiguration(nullptr, 0).empty());
}

TEST(SequenceFacts, ProfileLevelFormatAndCroppedSize) {
  struct Row {
    const char* profile;
    uint32_t profileIdc;
    int chromaFormat;
    int bitDepth;
  };
  for (Row row : {Row{"baseline", 66, 1, 8}, Row{"high", 100, 1, 8}, Row{"high10", 110, 1, 10},
                  Row{"high422", 122, 2, 8}, Row{"high444", 244, 3, 8}}) {
    SCOPED_TRACE(row.profile);
    Bytes stream = ReadFile(std::string("testrun/syntax_streams/profile_") + row.profile + ".h264");
    std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(stream.data(), stream.size());
    ASSERT_FALSE(units.empty());
    h264::SequenceFields sps =
        h264::ParseSequenceFields(stream.data() + units[0].header, units[0].end - units[0].header);
    ASSERT_TRUE(sps.valid);
    EXPECT_EQ(sps.profileIdc, row.profileIdc);
    EXPECT_EQ(sps.levelIdc, 11u);  // what libx264 picks for 178x98 at 25 Hz
    EXPECT_EQ(sps.chromaFormatIdc, row.chromaFormat);
    EXPECT_EQ(sps.bitDepthLuma, row.bitDepth);
    EXPECT_EQ(sps.width, 178u);
    EXPECT_EQ(sps.height, 98u);
    EXPECT_EQ(sps.widthMbs, 12u);  // 178 and 98 cropped from 192 and 112
    EXPECT_EQ(sps.frameHeightMbs, 7u);
  }
}

TEST(SequenceFacts, SampleAspectRatioFromTheVui) {
  for (auto sar : {std::pair<uint32_t, uint32_t>{4, 3}, std::pair<uint32_t, uint32_t>{5, 7}}) {
    const std::string name = "sar_" + std::to_string(sar.first) + "_" + std::to_string(sar.second);
    SCOPED_TRACE(name);
    Bytes stream = ReadFile("testrun/syntax_streams/" + name + ".h264");
    std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(stream.data(), stream.size());
    ASSERT_FALSE(units.empty());
    h264::SequenceFields sps =
        h264::ParseSequenceFields(stream.data() + units[0].header, units[0].end - units[0].header);
    ASSERT_TRUE(sps.valid);
    EXPECT_EQ(sps.sarWidth, sar.first);
    EXPECT_EQ(sps.sarHeight, sar.second);
    EXPECT_GE(sps.maxNumReorderFrames, 0) << "the fields after the aspect are still read";
  }
  Bytes plain = ReadFile("testrun/syntax_streams/openh264_default.h264");
  std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(plain.data(), plain.size());
  ASSERT_FALSE(units.empty());
  h264::SequenceFields sps = h264::ParseSequenceFields(plain.data() + units[0].header, units[0].end - units[0].header);
  EXPECT_EQ(sps.sarWidth, 0u) << "a stream that does not say";
}

}  // namespace
