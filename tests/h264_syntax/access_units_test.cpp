// The access-unit rule on whole streams: each case lists its units, each
// with the access unit it must land in.
#include <gtest/gtest.h>

#include <string>

#include "common/h264/access_units.h"
#include "tests/h264_syntax/unit_builder.h"

namespace {

using namespace unit_builder;
using namespace h264;

// Numbers start at 0 and rise by at most one from unit to unit, because the test opens a new
// expected span only when the number equals the count of spans so far.
struct Placed {
  Bytes unit;
  int accessUnit;
};

struct Case {
  std::string name;
  std::vector<Placed> units;
};

// The argument order differs from P: Idr(0, 0, 2) and P(1, 2) both start at macroblock 2, while
// P(1, 0, 1) refers to picture parameter set 1.
SliceShape Idr(uint32_t ppsId = 0, uint32_t idrPicId = 0, uint32_t firstMb = 0) {
  SliceShape s;
  s.idr = true;
  s.ppsId = ppsId;
  s.idrPicId = idrPicId;
  s.firstMb = firstMb;
  return s;
}

SliceShape P(uint32_t frameNum, uint32_t firstMb = 0, uint32_t ppsId = 0) {
  SliceShape s;
  s.sliceType = 5;
  s.frameNum = frameNum;
  s.pocLsb = 2 * frameNum;
  s.firstMb = firstMb;
  s.ppsId = ppsId;
  return s;
}

// The low five bits of the byte after the start code are the unit type: 9 is a delimiter, 6 an SEI
// and 14 a prefix unit.
const Bytes kDelimiter = {0, 0, 0, 1, 0x09, 0xF0};
const Bytes kSei = Unit(0x06, 8);
const Bytes kPrefix = Unit(0x0E, 4);

std::vector<Case> Cases() {
  return {
      {"delimited pictures with their sets",
       {{kDelimiter, 0}, {Sps(0), 0}, {Pps(0, 0), 0}, {Slice(Idr()), 0}, {kDelimiter, 1}, {Slice(P(1)), 1}}},
      {"a prefix before each of two slices per picture",
       {{kPrefix, 0}, {Slice(Idr()), 0}, {kPrefix, 0}, {Slice(Idr(0, 0, 2)), 0},
        {kPrefix, 1}, {Slice(P(1)), 1}, {kPrefix, 1}, {Slice(P(1, 2)), 1},
        {kPrefix, 2}, {Slice(P(2)), 2}, {kPrefix, 2}, {Slice(P(2, 2)), 2}}},
      {"an SEI after a picture opens the next one",
       {{Slice(Idr()), 0}, {kSei, 1}, {Slice(P(1)), 1}}},
      {"an SEI between two slices of one picture stays in it",
       {{Slice(Idr()), 0}, {kSei, 0}, {Slice(Idr(0, 0, 2)), 0}, {kSei, 1}, {Slice(P(1)), 1}}},
      {"reserved and unspecified types after each picture",
       {{Slice(Idr()), 0}, {Unit(0x18, 5), 0}, {Slice(P(1)), 1}, {Unit(0x00, 3), 1},
        {Slice(P(2)), 2}, {Unit(0x16, 3), 2}, {Unit(0x1F, 3), 2}}},
      {"sets with new ids at the second IDR",
       {{Sps(0), 0}, {Pps(0, 0), 0}, {Slice(Idr()), 0}, {Slice(P(1)), 1},
        {Sps(1), 2}, {Pps(1, 1), 2}, {Slice(Idr(1, 1)), 2}, {Slice(P(1, 0, 1)), 3}}},
      {"a slice past macroblock 0 of another frame_num begins a picture",
       {{Sps(0), 0}, {Pps(0, 0), 0}, {Slice(Idr()), 0}, {Slice(P(1, 2)), 1}, {Slice(P(1, 3)), 1}}},
      {"without its sets a slice past macroblock 0 continues",
       {{Slice(Idr()), 0}, {Slice(P(1, 2)), 0}}},
      {"end of sequence, end of stream and filler continue",
       {{Slice(Idr()), 0}, {Unit(0x0C, 6), 0}, {Unit(0x0A, 1), 0}, {Slice(Idr(0, 1)), 1}, {Unit(0x0B, 1), 1}}},
      {"a unit after held ones waits with them",
       {{Slice(Idr()), 0}, {kSei, 1}, {Unit(0x0C, 6), 1}, {Slice(P(1)), 1}}},
      // A delimiter is its access unit's first unit: what waited since the
      // last slice stays with the picture before it.
      {"a delimiter after a held SEI begins the access unit; the SEI stays behind",
       {{Slice(Idr()), 0}, {kSei, 0}, {kDelimiter, 1}, {Slice(P(1)), 1}}},
      {"a delimiter after held sets and a prefix unit; the next IDR brings its own",
       {{kDelimiter, 0}, {Slice(Idr()), 0}, {kSei, 0}, {Sps(1), 0}, {Pps(1, 1), 0}, {kPrefix, 0},
        {kDelimiter, 1}, {Sps(1), 1}, {Pps(1, 1), 1}, {kSei, 1}, {Slice(Idr(1, 1)), 1}}},
      {"held units at the end of the stream stay with the last picture",
       {{Slice(Idr()), 0}, {kSei, 0}, {Sps(0), 0}}},
      {"three-byte start codes",
       {{Unit(0x09, 2, StartCode::Three), 0}, {Sps(0, 2, StartCode::Three), 0},
        {Pps(0, 0, StartCode::Three), 0}, {Slice(Idr(), StartCode::Three), 0},
        {Unit(0x09, 2, StartCode::Three), 1}, {Slice(P(1), StartCode::Three), 1}}},
  };
}

TEST(CutAccessUnits, EveryUnitLandsInItsAccessUnit) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    std::vector<ByteSpan> expected;
    for (const Placed& p : c.units) {
      // Units numbered 0, 0, 1 give two spans that touch: the first grows over two units, and the
      // second begins where it ended. The first unit must be number 0, or back() would be called
      // on an empty vector.
      if (static_cast<int>(expected.size()) == p.accessUnit) expected.push_back(ByteSpan{stream.size(), 0});
      stream.insert(stream.end(), p.unit.begin(), p.unit.end());
      expected.back().end = stream.size();
    }
    std::vector<ByteSpan> cut = CutAccessUnits(stream.data(), stream.size());
    // The count is asserted, not just expected, because the loop below indexes both vectors.
    ASSERT_EQ(cut.size(), expected.size());
    for (size_t i = 0; i < cut.size(); ++i) {
      EXPECT_EQ(cut[i].begin, expected[i].begin) << "access unit " << i;
      EXPECT_EQ(cut[i].end, expected[i].end) << "access unit " << i;
    }
  }
}

TEST(CutAccessUnits, BytesBeforeTheFirstStartCodeBelongToNoAccessUnit) {
  Bytes stream = Join({Bytes{0x11, 0x22}, Slice(Idr()), Slice(P(1))});
  std::vector<ByteSpan> cut = CutAccessUnits(stream.data(), stream.size());
  ASSERT_EQ(cut.size(), 2u);
  // Offsets count from the start of the buffer, so the two stray bytes shift the first access unit
  // to 2.
  EXPECT_EQ(cut[0].begin, 2u);
  EXPECT_EQ(cut[1].end, stream.size());
}

TEST(CutAccessUnits, StreamsWithoutAUnitGiveNone) {
  // A start code with nothing after it does not count as a unit, in either its three-byte or its
  // four-byte form.
  for (const Bytes& stream : {Bytes{}, Bytes{1, 2, 3, 4}, Bytes{0, 0, 1}, Bytes{0, 0, 0, 1}}) {
    EXPECT_TRUE(CutAccessUnits(stream.data(), stream.size()).empty());
  }
}

// The incremental rule across pieces: what waits for the next unit waits
// across calls, and the end of the stream decides it.
TEST(AccessUnitCutter, HeldUnitsAreDecidedByTheNextSliceOrTheEnd) {
  const Bytes idr = Slice(Idr()), second = Slice(Idr(0, 0, 2)), next = Slice(P(1));
  AccessUnitCutter cutter;
  auto take = [&](const Bytes& unit) { return cutter.Take(unit.data() + 4, unit.size() - 4); };
  EXPECT_EQ(take(idr), Placement::Begins);
  EXPECT_EQ(take(kPrefix), Placement::Holds);
  EXPECT_EQ(take(second), Placement::Continues);
  EXPECT_EQ(take(kSei), Placement::Holds);
  EXPECT_EQ(take(Unit(0x18, 3)), Placement::Holds);
  EXPECT_EQ(take(next), Placement::BeginsAtHeld);
  EXPECT_EQ(take(Unit(0x18, 3)), Placement::Continues);
  EXPECT_EQ(take(kSei), Placement::Holds);
  EXPECT_EQ(take(kDelimiter), Placement::BeginsAfterHeld);
  EXPECT_FALSE(cutter.holding());
  EXPECT_EQ(take(kSei), Placement::Continues);
  EXPECT_EQ(take(idr), Placement::Continues);
  EXPECT_EQ(take(kSei), Placement::Holds);
  EXPECT_TRUE(cutter.End());
  EXPECT_FALSE(cutter.holding());
  EXPECT_EQ(cutter.TakeUnreadable(), Placement::Continues);
}

TEST(AccessUnitCutter, UnreadableBytesAtTheStartCountAsAPicture) {
  const Bytes idr = Slice(Idr());
  AccessUnitCutter cutter;
  EXPECT_EQ(cutter.TakeUnreadable(), Placement::Begins);
  EXPECT_EQ(cutter.Take(kSei.data() + 4, kSei.size() - 4), Placement::Holds);
  // The unreadable bytes already form an access unit of their own, so the IDR opens a second one,
  // which starts back at the held SEI.
  EXPECT_EQ(cutter.Take(idr.data() + 4, idr.size() - 4), Placement::BeginsAtHeld);
}

}  // namespace
