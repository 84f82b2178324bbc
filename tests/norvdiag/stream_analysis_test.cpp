// The analysis reads back, from recorded samples, how the stream was packaged.
#include "tools/norvdiag/core/stream_analysis.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/h264_syntax/unit_builder.h"
#include "tests/norvdiag/sample_lists.h"

namespace {

using norvdiag::AnalyseStream;
using norvdiag::RecordedSample;
using norvdiag::StreamFacts;
using norvdiag_test::Packaging;

// With 30 pictures and a period of 12 the IDRs are pictures 0, 12 and 24; the three expected below
// follow from these two numbers.
constexpr int kPictures = 30;
constexpr int kIdrPeriod = 12;

// One packaging and the facts the analysis must read back from it. Two fields stand for two facts
// each: stamps also gives the expected sync points, and parameterSetsBeforeIdr also the expected
// PPS.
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

// GoogleTest finds this by the type's namespace, so it must stay beside PackagingCase. Without it
// a failure would print the struct's raw bytes.
void PrintTo(const PackagingCase& c, std::ostream* os) { *os << c.name; }

class Repackaged : public ::testing::TestWithParam<PackagingCase> {};

TEST_P(Repackaged, FactsMatchThePackaging) {
  const PackagingCase& c = GetParam();
  // Being static, the pictures are coded once and shared by every case; Package takes them as
  // const and builds new samples.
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
  // One flag answers for both facts, because sending the sets only at the start leaves the later
  // IDRs without SPS and PPS alike.
  EXPECT_EQ(facts.ppsBeforeIdr, c.parameterSetsBeforeIdr);
  // The library cuts every one of these packagings into its units.
  EXPECT_EQ(facts.samplesWithoutStartCode, 0);
  EXPECT_FALSE(facts.leadingSampleWithoutStartCode);
  EXPECT_EQ(facts.hiddenPictureStarts + facts.hiddenParameterSets + facts.hiddenOpenings, 0);
}

// Names the one or two settings a case changes and leaves the others at their defaults, so a new
// Packaging field does not touch the table.
Packaging With(void (*change)(Packaging&)) {
  Packaging p;
  change(p);
  return p;
}

// The last argument turns the case's name into the test's name, so names must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Packagings, Repackaged,
    ::testing::Values(
        PackagingCase{"nal", {}, false, {4}, false, false, false, 0, true},
        PackagingCase{
            "au", With([](Packaging& p) { p.oneSamplePerAccessUnit = true; }), true, {4}, false, false, false, 0, true},
        PackagingCase{"startcode3",
                      With([](Packaging& p) { p.threeByteStartCodes = true; }),
                      false,
                      {3},
                      false,
                      false,
                      false,
                      0,
                      true},
        PackagingCase{"au_startcode3",
                      With([](Packaging& p) {
                        p.oneSamplePerAccessUnit = true;
                        p.threeByteStartCodes = true;
                      }),
                      true,
                      {3},
                      false,
                      false,
                      false,
                      0,
                      true},
        PackagingCase{"au_aud_sei",
                      With([](Packaging& p) {
                        // Compare with aud_sei below: the same units are added, but whole access
                        // units per sample make the several flag true, while there each unit has
                        // its own sample and it stays false.
                        p.oneSamplePerAccessUnit = true;
                        p.delimiters = true;
                        p.sei = true;
                      }),
                      true,
                      {4},
                      true,
                      true,
                      false,
                      0,
                      true},
        PackagingCase{"aud_sei",
                      With([](Packaging& p) {
                        p.delimiters = true;
                        p.sei = true;
                      }),
                      false,
                      {4},
                      true,
                      true,
                      false,
                      0,
                      true},
        PackagingCase{"stamp_latency3",
                      With([](Packaging& p) {
                        p.stamps = true;
                        p.latency = 3;
                      }),
                      false,
                      {4},
                      false,
                      false,
                      true,
                      3,
                      true},
        PackagingCase{"parameter_sets_once",
                      With([](Packaging& p) { p.parameterSetsOnlyFirst = true; }),
                      false,
                      {4},
                      false,
                      false,
                      false,
                      0,
                      false}),
    [](const ::testing::TestParamInfo<PackagingCase>& info) { return info.param.name; });

// Makes a sample with no time stamp of its own; picturesSent is how many pictures had gone in when
// the sample came out, from which the latency is worked out.
RecordedSample SampleOf(const std::vector<uint8_t>& bytes, int picturesSent) {
  RecordedSample s;
  s.bytes = bytes;
  s.picturesSent = picturesSent;
  return s;
}

TEST(HandMadeSlices, SeveralSlicesPerPictureCountAsOnePicture) {
  using norvdiag_test::HandSlice;
  std::vector<RecordedSample> samples = {SampleOf(norvdiag_test::PocSps(), 1)};
  // Three pictures of four slices each, starting at macroblocks 0, 3, 6 and 9. The slices of a
  // picture share their POC LSB (0, 2, then 4), and a first macroblock of 0 begins the next
  // picture. The rising POC means nothing is reordered.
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
  // Both arrays go by coding order. The latency is the largest lead of pictures sent over pictures
  // out: P3 is the second out when 4 were sent, 4 - 2 = 2; B1 gives 4 - 3 = 1 and B2 gives 0; P6
  // is the fifth out after 7 sent, again 2.
  const int display[] = {0, 3, 1, 2, 6, 4, 5};
  const int sentWhenOut[] = {1, 4, 4, 4, 7, 7, 7};
  const std::vector<uint8_t> pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  std::vector<RecordedSample> samples = {SampleOf(norvdiag_test::PocSps(), 1), SampleOf(pps, 1)};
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
  // Only the start times of the last two samples change places. The coded bytes stay in order, so
  // the stamps alone must reveal the reordering.
  std::swap(samples[samples.size() - 1].start, samples[samples.size() - 2].start);
  EXPECT_TRUE(AnalyseStream(samples).reordered);
}

using Bytes = std::vector<uint8_t>;

// Puts several units into one sample. Each part keeps its own start code, so whether the library
// sees the later units depends on what comes first.
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// What the library cannot see on its own: the units behind a slice that
// begins a sample, and every unit of a sample without a start code in its
// first ten bytes (the splitter's window).
TEST(LibraryView, FindsTheUnitsTheLibraryTakesAsPartOfAnother) {
  using norvdiag_test::HandSlice;
  const Bytes sps = norvdiag_test::PocSps();
  const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  const Bytes delimiter = {0, 0, 0, 1, 0x09, 0xF0};
  const Bytes sei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
  // A slice with first macroblock 0 opens a picture; idr3 and idr6 start further in and share the
  // IDR's POC, so they are more slices of the same picture. p0 and next are two different
  // pictures.
  const Bytes idr = HandSlice(true, 0, 7, 0);
  const Bytes p0 = HandSlice(false, 0, 5, 2), next = HandSlice(false, 0, 5, 4);
  const Bytes idr3 = HandSlice(true, 3, 7, 0), idr6 = HandSlice(true, 6, 7, 0);
  // Before a four-byte start code: its 00 00 01 at 6, or at 7.
  const Bytes five(5, 0xAB), six(6, 0xAB), data = {0x12, 0x34, 0x56, 0x78};
  // The last three numbers are the expected hidden picture starts, parameter sets and openings.
  // For the window: behind five bytes the start code's 01 lands at index 8 and the unit's header
  // at 9, the tenth byte; behind six they land at 9 and 10, so the header falls outside and the
  // sample counts as having no start code.
  struct Case {
    const char* name;
    std::vector<Bytes> samples;
    int withoutStartCode;
    bool leading;
    int pictureStarts, parameterSets, openings;
  } cases[] = {
      {"every unit apart", {sps, pps, idr, idr3, p0}, 0, false, 0, 0, 0},
      {"access units whole", {Joined({delimiter, sps, pps, sei, idr, idr3}), Joined({delimiter, p0})}, 0, false, 0, 0, 0},
      {"a picture's slices behind its first", {sps, pps, Joined({idr, idr3, idr6})}, 0, false, 0, 0, 0},
      {"parameter sets behind a slice", {sps, pps, idr, Joined({p0, sps, pps}), idr}, 0, false, 0, 2, 0},
      {"two pictures behind a slice", {sps, pps, Joined({idr, idr3, p0})}, 0, false, 1, 0, 0},
      // Each opens the access unit after it; one at the stream's end would not.
      {"a delimiter and an SEI behind a slice",
       {sps, pps, Joined({idr, delimiter}), Joined({p0, sei}), next},
       0,
       false,
       0,
       0,
       2},
      {"a start code at 6 is seen", {sps, pps, Joined({five, idr})}, 0, false, 0, 0, 0},
      {"a start code at 7 is not", {sps, pps, idr, Joined({six, p0})}, 1, false, 1, 0, 0},
      {"a continuation after a picture", {sps, pps, idr, data}, 1, false, 0, 0, 0},
      // Bytes after the sets and before the first picture go with its frame,
      // where the stream has them too: the end of the PPS unit.
      {"a continuation after the sets, before any picture", {sps, pps, data, idr}, 1, false, 0, 0, 0},
      {"an empty sample is no continuation", {Bytes{}, sps, pps, idr}, 0, false, 0, 0, 0},
      {"three zeros and a two", {Bytes{0x00, 0x00, 0x02, 0x65}, sps, pps, idr}, 1, true, 0, 0, 0},
  };
  // Units are hidden only behind a slice that begins the sample. In {idr, idr3, p0} idr3 continues
  // the picture and p0 starts another, so one picture start is hidden; in {p0, sps, pps} two sets
  // are. Access units led by a delimiter hide nothing, though they hold the same kinds of units.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordedSample> samples;
    for (const Bytes& bytes : c.samples) samples.push_back(SampleOf(bytes, static_cast<int>(samples.size())));
    StreamFacts facts = AnalyseStream(samples);
    EXPECT_EQ(facts.samplesWithoutStartCode, c.withoutStartCode);
    EXPECT_EQ(facts.leadingSampleWithoutStartCode, c.leading);
    EXPECT_EQ(facts.hiddenPictureStarts, c.pictureStarts);
    EXPECT_EQ(facts.hiddenParameterSets, c.parameterSets);
    EXPECT_EQ(facts.hiddenOpenings, c.openings);
  }
}

TEST(LibraryView, AnIdrWithAPpsAloneBeforeItHasItsParameterSets) {
  const Bytes pps = {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80};
  const Bytes idr = norvdiag_test::HandSlice(true, 0, 7, 0);
  // The same IDR bytes come three times and count as three pictures. Sets must come anew before
  // each IDR: those before the first do not serve the second, which has a PPS alone, and the third
  // has neither.
  StreamFacts facts = AnalyseStream({SampleOf(norvdiag_test::PocSps(), 1), SampleOf(pps, 1), SampleOf(idr, 1),
                                     SampleOf(pps, 2), SampleOf(idr, 2), SampleOf(idr, 3)});
  EXPECT_EQ(facts.idrPictures, 3);
  EXPECT_FALSE(facts.parameterSetsBeforeIdr);  // no SPS before the second
  EXPECT_FALSE(facts.ppsBeforeIdr);            // nothing before the third
  // Without the third IDR every IDR has a PPS before it, so that fact becomes true, while the
  // missing SPS still keeps the other one false.
  facts = AnalyseStream(
      {SampleOf(norvdiag_test::PocSps(), 1), SampleOf(pps, 1), SampleOf(idr, 1), SampleOf(pps, 2), SampleOf(idr, 2)});
  EXPECT_FALSE(facts.parameterSetsBeforeIdr);
  EXPECT_TRUE(facts.ppsBeforeIdr);
}

// What the stream's units are: the ids of its sets and how they change, its
// prefix units and NAL types, the gaps between its IDRs, and IDRs whose PPS
// never came. One unit per sample, one picture per access unit.
TEST(StreamUnits, IdsChangesTypesAndIdrGaps) {
  using namespace unit_builder;
  // Builds a slice for the picture at this index. Calls with the same index and another firstMb
  // give further slices of that picture.
  auto slice = [](int index, bool idr, uint32_t ppsId, uint32_t firstMb = 0) {
    SliceShape s;
    s.idr = idr;
    s.ppsId = ppsId;
    // The id alternates so that two IDRs in a row differ in it, as H.264 requires of consecutive
    // IDR pictures.
    s.idrPicId = static_cast<uint32_t>(index % 2);
    // The frame number and POC LSB wrap at 16 to fit their fields. The multiplication comes first
    // in 2 * index % 16, so index 9 gives 18 % 16 = 2.
    s.frameNum = idr ? 0 : static_cast<uint32_t>(index % 16);
    s.pocLsb = static_cast<uint32_t>(2 * index % 16);
    s.sliceType = idr ? 7 : 5;
    s.firstMb = firstMb;
    return Slice(s);
  };
  // changes counts sets that are new or differ after the first ones; bytesChanged counts those
  // among them that reuse a known id. A second SPS and PPS with new ids give 2 and 0, another SPS
  // under id 0 gives 1 and 1, and an exact repeat gives 0 and 0.
  struct Case {
    const char* name;
    std::vector<Bytes> units;
    std::vector<int> spsIds, ppsIds;
    int changes, bytesChanged, prefixes, idrs, shortest, longest, unknownPps;
  } cases[] = {
      {"new ids at the second IDR",
       {Sps(0), Pps(0, 0), slice(0, true, 0), slice(1, false, 0), Sps(1), Pps(1, 1), slice(2, true, 1),
        slice(3, false, 1)},
       {0, 1}, {0, 1}, 2, 0, 0, 2, 2, 2, 0},
      {"other bytes under a known id",
       {Sps(0), Pps(0, 0), slice(0, true, 0), Sps(0, 2), Pps(0, 0), slice(1, true, 0)},
       {0}, {0}, 1, 1, 0, 2, 1, 1, 0},
      {"the same sets repeated change nothing",
       {Sps(0), Pps(0, 0), slice(0, true, 0), slice(1, false, 0), slice(2, false, 0), Sps(0), Pps(0, 0),
        slice(3, true, 0)},
       {0}, {0}, 0, 0, 0, 2, 3, 3, 0},
      {"prefix units before two slices each",
       {Sps(0), Pps(0, 0), Unit(0x6E, 4), slice(0, true, 0), Unit(0x6E, 4), slice(0, true, 0, 2), Unit(0x6E, 4),
        slice(1, false, 0), Unit(0x6E, 4), slice(1, false, 0, 2)},
       {0}, {0}, 0, 0, 4, 1, 0, 2, 0},
      {"an IDR whose PPS never came",
       {Sps(0), Pps(0, 0), slice(0, true, 0), slice(1, true, 5)},
       {0}, {0}, 0, 0, 0, 2, 1, 1, 1},
  };
  // The longest gap also counts the pictures from the last IDR to the end: one IDR in two pictures
  // gives 2, while the shortest needs two IDRs and stays 0. That tail does not shorten the
  // shortest: IDRs at 0 and 3 of four pictures give 3 for both, though one picture is left at the
  // end.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<RecordedSample> samples;
    for (const Bytes& unit : c.units) samples.push_back(SampleOf(unit, 1));
    StreamFacts facts = AnalyseStream(samples);
    EXPECT_EQ(facts.spsIds, c.spsIds);
    EXPECT_EQ(facts.ppsIds, c.ppsIds);
    EXPECT_EQ(facts.parameterSetChanges, c.changes);
    EXPECT_EQ(facts.parameterSetBytesChanged, c.bytesChanged);
    EXPECT_EQ(facts.prefixUnits, c.prefixes);
    // A prefix unit is NAL type 14, so the separate count and the table of types must agree.
    EXPECT_EQ(facts.nalTypeCounts[14], c.prefixes);
    EXPECT_EQ(facts.idrPictures, c.idrs);
    EXPECT_EQ(facts.shortestIdrGap, c.shortest);
    EXPECT_EQ(facts.longestIdrGap, c.longest);
    EXPECT_EQ(facts.idrsWithUnknownPps, c.unknownPps);
    // With every unit in a sample of its own nothing is hidden from the library, so its frames
    // equal the pictures, even where a picture has two slices.
    EXPECT_EQ(facts.libraryFrames, facts.pictures);
  }
}

}  // namespace
