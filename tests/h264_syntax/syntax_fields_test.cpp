// Start codes, emulation prevention, parameter-set ids and slice headers.
#include <gtest/gtest.h>

#include "common/h264/parameter_sets.h"
#include "common/h264/rbsp_reader.h"
#include "common/h264/slice_header.h"
#include "common/h264/start_codes.h"
#include "tests/h264_syntax/unit_builder.h"

namespace {

using namespace unit_builder;

// Each unit begins at its start code and ends where the next one begins. A zero right before 00 00
// 01 makes that code four bytes and goes to the unit it opens, so the spans meet without a gap.
TEST(SplitNalUnits, FourByteCodesLendTheirZeroToTheUnitAfter) {
  // Unit's second argument counts the header byte: the lone 0xEE fills offset 0 and belongs to no
  // unit, then come 4 + 2 bytes from 1, 3 + 3 from 7 and 4 + 2 from 13, 19 in all.
  Bytes stream = Join({Bytes{0xEE}, Unit(0x09, 2), Unit(0x65, 3, StartCode::Three), Unit(0x41, 2)});
  std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(stream.data(), stream.size());
  ASSERT_EQ(units.size(), 3u);
  EXPECT_EQ(units[0].begin, 1u);
  EXPECT_EQ(units[0].startCodeBytes(), 4);
  EXPECT_EQ(units[1].begin, 7u);
  EXPECT_EQ(units[1].startCodeBytes(), 3);
  EXPECT_EQ(units[1].end, 13u);
  EXPECT_EQ(units[2].begin, 13u);
  EXPECT_EQ(units[2].startCodeBytes(), 4);
  EXPECT_EQ(units[2].end, stream.size());
}

TEST(SplitNalUnits, ZeroHeaderBytesAndATrailingStartCode) {
  // A unit whose header byte is 0 is followed at once by a four-byte code:
  // the zero is the header, not the code's.
  Bytes stream{0, 0, 1, 0x00, 0, 0, 1, 0x41, 0x80, 0, 0, 1};
  std::vector<h264::NalUnitSpan> units = h264::SplitNalUnits(stream.data(), stream.size());
  ASSERT_EQ(units.size(), 2u);
  // The header at offset 3 ends the first unit at 4, so the second keeps a three-byte code at 4 to
  // 6 and its header at 7.
  EXPECT_EQ(units[0].end, 4u);
  EXPECT_EQ(units[1].begin, 4u);
  EXPECT_EQ(units[1].header, 7u);
  // The last 00 00 01 has no header byte after it, so it opens no third unit and its bytes stay in
  // the second.
  EXPECT_EQ(units[1].end, stream.size());
}

TEST(StartCodeInWindow, OnlyCodesWhoseHeaderLiesInTheWindow) {
  Bytes at6(20, 0x55), at7(20, 0x55);
  at6[6] = at6[7] = 0, at6[8] = 1;
  at7[7] = at7[8] = 0, at7[9] = 1;
  // A code at 6 has its header at 9, the last byte of a ten-byte window; one at 7 has it at 10,
  // just outside. Not found is told by the full size, 20, not by the window's length.
  EXPECT_EQ(h264::StartCodeInWindow(at6.data(), at6.size(), 10), 6u);
  EXPECT_EQ(h264::StartCodeInWindow(at7.data(), at7.size(), 10), at7.size());
}

TEST(RbspReader, EmulationPreventionBytesAreTakenOut) {
  const uint8_t bytes[] = {0x00, 0x00, 0x03, 0x01, 0x80};
  h264::RbspReader r(bytes, sizeof bytes);
  // With the 03 dropped the payload is 00 00 01 80: 24 bits give 1, the next bit alone is ue(v) 0,
  // and seven bits are left, too few for the eight asked for below.
  EXPECT_EQ(r.Bits(24), 0x000001u);
  EXPECT_EQ(r.Ue(), 0u);
  EXPECT_FALSE(r.failed());
  r.Bits(8);
  EXPECT_TRUE(r.failed());
}

TEST(ParameterSets, IdsAndLayoutFields) {
  struct Row {
    uint32_t spsId, pocType, ppsId;
  };
  // 31 and 255 are the highest ids H.264 allows, with ue(v) codes of 11 and 17 bits, so the fields
  // after them start at shifted bit positions.
  for (Row row : {Row{0, 0, 0}, Row{1, 2, 1}, Row{31, 1, 255}, Row{7, 0, 40}}) {
    Bytes sps = Sps(row.spsId, row.pocType), pps = Pps(row.ppsId, row.spsId);
    // The parsers want the unit from its header byte on, so the four-byte start code is skipped.
    h264::SequenceFields s = h264::ParseSequenceFields(sps.data() + 4, sps.size() - 4);
    h264::PictureFields p = h264::ParsePictureFields(pps.data() + 4, pps.size() - 4);
    EXPECT_TRUE(s.valid);
    EXPECT_EQ(s.spsId, static_cast<int>(row.spsId));
    EXPECT_EQ(s.picOrderCntType, static_cast<int>(row.pocType));
    EXPECT_EQ(s.log2MaxFrameNum, 4);
    EXPECT_TRUE(p.valid);
    EXPECT_EQ(p.ppsId, static_cast<int>(row.ppsId));
    EXPECT_EQ(p.spsId, static_cast<int>(row.spsId));
  }
}

TEST(ParameterSets, PayloadsOfNoKnownProfileGiveAnIdButNoLayout) {
  Bytes garbage = Unit(0x67, 9);  // profile 0x5A
  // Offset 5 follows the start code and the header, so this is the profile byte the parser reads.
  garbage[5] = 0xA1;
  h264::SequenceFields s = h264::ParseSequenceFields(garbage.data() + 4, garbage.size() - 4);
  EXPECT_FALSE(s.valid);
  // One byte is the header alone, with no profile to read.
  EXPECT_FALSE(h264::ParseSequenceFields(garbage.data() + 4, 1).valid);
}

TEST(ParameterSets, ReorderDelayFromTheVuiOrAsTheStandardInfersIt) {
  struct Case {
    const char* what;
    uint32_t profile, constraints, level, widthMbs, heightMbs;
    int vuiReorder, delay;
  };
  // A vuiReorder of -1 means the VUI states nothing, while 0 is an answer. Otherwise the delay is
  // the level's picture buffer in macroblocks over the picture's size, at most 16: at 4.0, 32768 /
  // (120 * 68) gives 4; at 3.1, 18000 / (80 * 45) gives 5. Constraint flag 0x10 makes it 0 for
  // profile 100 but not for 77.
  const Case cases[] = {
      {"the VUI says", 100, 0, 40, 120, 68, 2, 2},
      {"the VUI says none", 77, 0, 40, 120, 68, 0, 0},
      {"high intra", 100, 0x10, 40, 120, 68, -1, 0},
      {"CAVLC 4:4:4 intra", 44, 0, 40, 120, 68, -1, 0},
      {"main 1080p at 4.0", 77, 0, 40, 120, 68, -1, 4},
      {"high 720p at 3.1", 100, 0, 31, 80, 45, -1, 5},
      {"constraint set 3 outside the intra profiles", 77, 0x10, 31, 80, 45, -1, 5},
      {"small pictures stop at 16", 66, 0, 51, 11, 9, -1, 16},
      {"a level the table lacks", 100, 0, 99, 80, 45, -1, 16},
      {"size unknown", 100, 0, 40, 0, 0, -1, 16},
  };
  for (const Case& c : cases) {
    h264::SequenceFields f;
    f.profileIdc = c.profile;
    f.constraintFlags = c.constraints;
    f.levelIdc = c.level;
    f.widthMbs = c.widthMbs;
    f.frameHeightMbs = c.heightMbs;
    f.maxNumReorderFrames = c.vuiReorder;
    EXPECT_EQ(h264::ReorderDelayOf(f), c.delay) << c.what;
  }
}

TEST(SliceHeader, FieldsReadWithTheSetsTheSliceRefersTo) {
  h264::ParameterSetTable sets;
  Bytes sps = Sps(3), pps = Pps(9, 3);
  sets.Take(sps.data() + 4, sps.size() - 4);
  sets.Take(pps.data() + 4, pps.size() - 4);
  SliceShape shape;
  shape.idr = true;
  shape.firstMb = 2;
  shape.ppsId = 9;
  shape.frameNum = 0;
  shape.idrPicId = 5;
  shape.pocLsb = 6;
  Bytes slice = Slice(shape);
  h264::SliceHeader h = h264::ParseSliceHeader(slice.data() + 4, slice.size() - 4, sets);
  EXPECT_TRUE(h.valid);
  EXPECT_TRUE(h.layout);
  EXPECT_FALSE(h.firstInPicture);
  EXPECT_EQ(h.firstMbInSlice, 2u);
  EXPECT_EQ(h.ppsId, 9);
  EXPECT_EQ(h.idrPicId, 5u);
  EXPECT_EQ(h.pocLsb, 6u);

  // The ids come before the fields whose widths the sets define, so without sets the header is
  // still valid but its layout stays unknown.
  h264::SliceHeader unknown = h264::ParseSliceHeader(slice.data() + 4, slice.size() - 4, h264::ParameterSetTable());
  EXPECT_TRUE(unknown.valid);
  EXPECT_FALSE(unknown.layout);
}

TEST(SliceHeader, WhichFieldsTellANewPicture) {
  h264::SliceHeader base;
  base.valid = base.layout = true;
  base.firstInPicture = false;
  base.firstMbInSlice = 4;
  base.nalRefIdc = 2;
  base.frameNum = 3;
  base.pocLsb = 6;
  struct Row {
    const char* name;
    void (*change)(h264::SliceHeader&);
    bool newPicture;
  };
  // Each row changes one thing in the later slice. nal_ref_idc counts only when it turns to or
  // from 0, and a frame_num from an unknown layout is not compared.
  const Row rows[] = {
      {"same picture", [](h264::SliceHeader&) {}, false},
      {"first macroblock 0", [](h264::SliceHeader& s) { s.firstInPicture = true; }, true},
      {"frame_num", [](h264::SliceHeader& s) { s.frameNum = 4; }, true},
      {"pps id", [](h264::SliceHeader& s) { s.ppsId = 1; }, true},
      {"poc lsb", [](h264::SliceHeader& s) { s.pocLsb = 8; }, true},
      {"reference to non-reference", [](h264::SliceHeader& s) { s.nalRefIdc = 0; }, true},
      {"reference idc 2 to 1", [](h264::SliceHeader& s) { s.nalRefIdc = 1; }, false},
      {"IDR flag", [](h264::SliceHeader& s) { s.idr = true; }, true},
      {"field", [](h264::SliceHeader& s) { s.fieldPic = true; }, true},
      {"layout unknown", [](h264::SliceHeader& s) { s.layout = false, s.frameNum = 9; }, false},
  };
  for (const Row& row : rows) {
    // A fresh copy for each row keeps one change from leaking into the next.
    h264::SliceHeader next = base;
    row.change(next);
    EXPECT_EQ(h264::BeginsNewPicture(base, next), row.newPicture) << row.name;
  }
}

}  // namespace
