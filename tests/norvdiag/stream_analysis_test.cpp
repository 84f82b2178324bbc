// The analysis reads back, from recorded samples, how the stream was packaged.
#include "tools/norvdiag/stream_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/norvdiag/sample_lists.h"

namespace {

using norvdiag::AnalyseStream;
using norvdiag::RecordedSample;
using norvdiag::StreamFacts;
using norvdiag_test::Packaging;

constexpr int kPictures = 30;
constexpr int kIdrPeriod = 12;

struct PackagingCase {
  std::string name;
  Packaging packaging;
  bool several;
  std::vector<int> startCodes;
  bool delimiters;
  bool sei;
  bool stamps;
  int latency;
  bool parameterSetsBeforeIdr;
};

void PrintTo(const PackagingCase& c, std::ostream* os) { *os << c.name; }

class Repackaged : public ::testing::TestWithParam<PackagingCase> {};

TEST_P(Repackaged, FactsMatchThePackaging) {
  const PackagingCase& c = GetParam();
  static const auto units = norvdiag_test::CodedPictures(kPictures, kIdrPeriod);
  StreamFacts facts = AnalyseStream(norvdiag_test::Package(units, c.packaging));
  EXPECT_EQ(facts.pictures, kPictures);
  EXPECT_EQ(facts.severalNalUnitsPerSample, c.several);
  EXPECT_EQ(facts.startCodeBytes, c.startCodes);
  EXPECT_EQ(facts.accessUnitDelimiters, c.delimiters);
  EXPECT_EQ(facts.sei, c.sei);
  EXPECT_EQ(facts.timeStamps, c.stamps);
  EXPECT_EQ(facts.syncPointsOnIdr, c.stamps);
  EXPECT_EQ(facts.latencyPictures, c.latency);
  EXPECT_EQ(facts.parameterSetsBeforeIdr, c.parameterSetsBeforeIdr);
  EXPECT_TRUE(facts.parameterSets);
  EXPECT_EQ(facts.slicesPerPicture, 1);
  EXPECT_FALSE(facts.reordered);
  EXPECT_FALSE(facts.bSlices);
  EXPECT_EQ(facts.idrPictures, 3);
  EXPECT_EQ(facts.idrInterval, kIdrPeriod);
  EXPECT_EQ(facts.samplesWithoutStartCode, 0);
}

Packaging With(void (*change)(Packaging&)) {
  Packaging p;
  change(p);
  return p;
}

INSTANTIATE_TEST_SUITE_P(
    Packagings, Repackaged,
    ::testing::Values(
        PackagingCase{"nal", {}, false, {4}, false, false, false, 0, true},
        PackagingCase{"au", With([](Packaging& p) { p.oneSamplePerAccessUnit = true; }), true, {4}, false, false,
                      false, 0, true},
        PackagingCase{"startcode3", With([](Packaging& p) { p.threeByteStartCodes = true; }), false, {3}, false,
                      false, false, 0, true},
        PackagingCase{"au_startcode3", With([](Packaging& p) {
                        p.oneSamplePerAccessUnit = true;
                        p.threeByteStartCodes = true;
                      }), true, {3}, false, false, false, 0, true},
        PackagingCase{"aud_sei", With([](Packaging& p) {
                        p.delimiters = true;
                        p.sei = true;
                      }), false, {4}, true, true, false, 0, true},
        PackagingCase{"stamp_latency3", With([](Packaging& p) {
                        p.stamps = true;
                        p.latency = 3;
                      }), false, {4}, false, false, true, 3, true},
        PackagingCase{"parameter_sets_once", With([](Packaging& p) { p.parameterSetsOnlyFirst = true; }), false,
                      {4}, false, false, false, 0, false}),
    [](const ::testing::TestParamInfo<PackagingCase>& info) { return info.param.name; });

TEST(Bundling, AccessUnitSamplesHideParameterSetsAndPictures) {
  Packaging au;
  au.oneSamplePerAccessUnit = true;
  StreamFacts bundled = AnalyseStream(norvdiag_test::Package(norvdiag_test::CodedPictures(13, kIdrPeriod), au));
  EXPECT_TRUE(bundled.parameterSetsInsideSamples);  // the PPS behind the SPS
  EXPECT_TRUE(bundled.slicesBehindParameterSets);   // the IDR slice behind both

  au.delimiters = true;  // now every access unit opens with its delimiter
  StreamFacts delimited = AnalyseStream(norvdiag_test::Package(norvdiag_test::CodedPictures(13, kIdrPeriod), au));
  EXPECT_TRUE(delimited.parameterSetsInsideSamples);
  EXPECT_FALSE(delimited.slicesBehindParameterSets);

  StreamFacts apart = AnalyseStream(norvdiag_test::Package(norvdiag_test::CodedPictures(13, kIdrPeriod), {}));
  EXPECT_FALSE(apart.parameterSetsInsideSamples);
  EXPECT_FALSE(apart.slicesBehindParameterSets);
}

RecordedSample SampleOf(const std::vector<uint8_t>& bytes, int picturesSent) {
  RecordedSample s;
  s.bytes = bytes;
  s.picturesSent = picturesSent;
  return s;
}

TEST(HandMadeSlices, SeveralSlicesPerPictureCountAsOnePicture) {
  using norvdiag_test::HandSlice;
  std::vector<RecordedSample> samples = {SampleOf(norvdiag_test::PocSps(), 1)};
  for (int picture = 0; picture < 3; ++picture) {
    for (uint32_t slice = 0; slice < 4; ++slice)
      samples.push_back(SampleOf(HandSlice(picture == 0, slice * 3, picture == 0 ? 7 : 5, 2 * picture), picture + 1));
  }
  StreamFacts facts = AnalyseStream(samples);
  EXPECT_EQ(facts.pictures, 3);
  EXPECT_EQ(facts.slicesPerPicture, 4);
  EXPECT_FALSE(facts.reordered);
  EXPECT_FALSE(facts.parameterSets);  // no PPS at all
}

// Display order I0 B1 B2 P3 B4 B5 P6, coded I0 P3 B1 B2 P6 B4 B5.
TEST(HandMadeSlices, BPicturesComingOutOfOrderAreReorderedAndDelayed) {
  using norvdiag_test::HandSlice;
  const int display[] = {0, 3, 1, 2, 6, 4, 5};
  const int sentWhenOut[] = {1, 4, 4, 4, 7, 7, 7};
  std::vector<RecordedSample> samples = {SampleOf(norvdiag_test::PocSps(), 1)};
  for (int i = 0; i < 7; ++i) {
    uint32_t type = display[i] == 0 ? 7 : (display[i] % 3 == 0 ? 5 : 6);
    samples.push_back(SampleOf(HandSlice(i == 0, 0, type, 2 * display[i]), sentWhenOut[i]));
  }
  StreamFacts facts = AnalyseStream(samples);
  EXPECT_EQ(facts.pictures, 7);
  EXPECT_TRUE(facts.bSlices);
  EXPECT_TRUE(facts.reordered);
  EXPECT_EQ(facts.latencyPictures, 2);
}

TEST(HandMadeSlices, TimeStampsOutOfOrderShowReordering) {
  auto units = norvdiag_test::CodedPictures(4, 0);
  Packaging stamped;
  stamped.stamps = true;
  std::vector<RecordedSample> samples = norvdiag_test::Package(units, stamped);
  std::swap(samples[samples.size() - 1].start, samples[samples.size() - 2].start);
  EXPECT_TRUE(AnalyseStream(samples).reordered);
}

TEST(HandMadeSlices, SamplesWithoutStartCodeAreCounted) {
  std::vector<RecordedSample> samples = {SampleOf({0x00, 0x00, 0x02, 0x65}, 1), SampleOf({}, 1)};
  StreamFacts facts = AnalyseStream(samples);
  EXPECT_EQ(facts.samplesWithoutStartCode, 2);
  EXPECT_EQ(facts.pictures, 0);
  EXPECT_TRUE(facts.startCodeBytes.empty());
}

}  // namespace
