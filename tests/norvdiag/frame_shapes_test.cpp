// Frames as the library assembles them, unit by unit: the sets taken out
// and put back as the header after a leading delimiter, an IDR frame given
// what it lacks, hidden units left in place, and a delimiter behind other
// units of its frame counted. Delivered frames read back the same way, and
// compared frames say where they differ.
#include "tools/norvdiag/core/frame_shapes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/h264/start_codes.h"
#include "tests/h264_syntax/unit_builder.h"

namespace {

using namespace unit_builder;

SliceShape Picture(bool idr, uint32_t ppsId, uint32_t frameNum) {
  SliceShape s;
  s.idr = idr;
  s.sliceType = idr ? 7 : 5;
  s.ppsId = ppsId;
  s.frameNum = frameNum;
  return s;
}

struct Placed {
  Bytes unit;
  bool begins;
  bool hidden;
};

struct Made {
  std::vector<std::string> frames;  // each described
  int delimitersNotFirst;
};

Made Shape(const std::vector<Placed>& placed, bool openAtStart = false) {
  Bytes stream;
  std::vector<bool> begins, hidden;
  for (const Placed& p : placed) {
    stream.insert(stream.end(), p.unit.begin(), p.unit.end());
    begins.push_back(p.begins);
    hidden.push_back(p.hidden);
  }
  const std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(stream.data(), stream.size());
  const norvdiag::ShapedFrames shaped = norvdiag::ShapeFrames(stream.data(), units, begins, hidden, openAtStart);
  Made made{{}, shaped.delimitersNotFirst};
  for (const norvdiag::FrameShape& f : shaped.frames)
    made.frames.push_back(norvdiag::DescribeFrame(f) + (f.hasHeader ? " +" : ""));
  return made;
}

TEST(FrameShapes, FramesAreShapedAsTheLibraryAssemblesThem) {
  const Bytes aud = Unit(0x09, 2), sei = Unit(0x06, 5);
  const Bytes idr0 = Slice(Picture(true, 0, 0)), p1 = Slice(Picture(false, 0, 1)), idr1 = Slice(Picture(true, 1, 0));
  struct Case {
    const char* name;
    std::vector<Placed> units;
    bool openAtStart;
    Made made;
  } cases[] = {
      {"the header follows a leading delimiter; an SEI after the last slice stays",
       {{aud, true, false},
        {Sps(0), false, false},
        {Pps(0, 0), false, false},
        {idr0, false, false},
        {sei, false, false},
        {aud, true, false},
        {p1, false, false}},
       false,
       {{"9 7:0 8:0 5 6 +", "9 1"}, 0}},
      // As the library cut it before: the SEI began the next frame, and the
      // next IDR's header went in front of it and its delimiter.
      {"a delimiter behind an SEI",
       {{idr0, true, false},
        {sei, true, false},
        {aud, false, false},
        {Sps(1), false, false},
        {Pps(1, 1), false, false},
        {idr1, false, false}},
       false,
       {{"5 +", "7:1 8:1 6 9 5 +"}, 1}},
      {"an IDR without sets gets the PPS it names and that PPS's SPS",
       {{Sps(0), true, false},
        {Sps(1), false, false},
        {Pps(0, 0), false, false},
        {Pps(1, 1), false, false},
        {idr1, false, false},
        {p1, true, false},
        {Slice(Picture(true, 0, 0)), true, false}},
       false,
       {{"7:0 7:1 8:0 8:1 5 +", "1", "7:0 8:0 5 +"}, 0}},
      {"hidden units stay in place and are not read",
       {{Sps(0), true, false},
        {Pps(0, 0), false, false},
        {idr0, false, false},
        {p1, true, false},
        {aud, false, true},
        {Sps(1), false, true},
        {Pps(1, 1), false, true},
        {idr1, false, true}},
       false,
       {{"7:0 8:0 5 +", "1 9 7:1 8:1 5"}, 0}},
      {"bytes of no unit began the first frame",
       {{p1, false, true}, {Sps(0), true, false}, {Pps(0, 0), false, false}, {idr0, false, false}},
       true,
       {{"1 +", "7:0 8:0 5 +"}, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = Shape(c.units, c.openAtStart);
    EXPECT_EQ(made.frames, c.made.frames);
    EXPECT_EQ(made.delimitersNotFirst, c.made.delimitersNotFirst);
  }
}

TEST(FrameShapes, ComparedFramesSayWhereTheyDiffer) {
  const Bytes idr = Slice(Picture(true, 1, 0));
  auto shape = [](const Bytes& bytes, bool flag) { return norvdiag::ShapeOfFrame(bytes.data(), bytes.size(), flag); };
  const std::vector<norvdiag::FrameShape> accessUnits{
      shape(Join({Sps(0), Pps(0, 0), Slice(Picture(true, 0, 0))}), true), shape(Join({Sps(1), Pps(1, 1), idr}), true)};
  // The library once gave the second frame the first one's sets as well.
  norvdiag::FrameComparison c = norvdiag::CompareFrames(
      accessUnits, {accessUnits[0], shape(Join({Sps(0), Sps(1), Pps(1, 1), Pps(0, 0), idr}), true)});
  EXPECT_EQ(c.unlike, 1);
  EXPECT_EQ(c.first, "frame 1 holds 7:0 7:1 8:1 8:0 5 where its access unit gives 7:1 8:1 5");
  // Each list is read on its own: other bytes for the same sets in both
  // runs (their timing, say) are alike; the first bytes of an id where the
  // access unit has its second are not.
  const std::vector<norvdiag::FrameShape> otherRun{
      shape(Join({Sps(0, 2), Pps(0, 0), Slice(Picture(true, 0, 0))}), true),
      shape(Join({Sps(1, 2), Pps(1, 1), idr}), true)};
  EXPECT_EQ(norvdiag::CompareFrames(accessUnits, otherRun).unlike, 0);
  const std::vector<norvdiag::FrameShape> restarted{accessUnits[0], shape(Join({Sps(0, 2), Pps(0, 0), idr}), true),
                                                    shape(Join({Sps(0, 2), Pps(0, 0), idr}), true)};
  c = norvdiag::CompareFrames(restarted, {restarted[0], restarted[1], accessUnits[0]});
  EXPECT_EQ(c.unlike, 1);
  EXPECT_EQ(c.first, "frame 2 holds 7:0 first 8:0 first 5 where its access unit gives 7:0 second 8:0 first 5");
  c = norvdiag::CompareFrames(accessUnits, {shape(Join({Sps(0), Pps(0, 0), Slice(Picture(true, 0, 0))}), false)});
  EXPECT_EQ(c.first, "frame 0 holds 7:0 8:0 5 (header flag 0) where its access unit gives 7:0 8:0 5 (header flag 1)");
  // Only the places both lists have are compared; trailing zeros are no unit.
  EXPECT_EQ(norvdiag::CompareFrames(accessUnits,
                                    {shape(Join({Sps(0), Pps(0, 0), Slice(Picture(true, 0, 0)), Bytes(6, 0)}), true)})
                .unlike,
            0);
}

}  // namespace
