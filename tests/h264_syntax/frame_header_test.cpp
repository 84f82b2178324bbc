// The sets a frame carries beyond its own: only an IDR frame, only when the
// host takes the sets in the stream, gets the PPS its slices refer to and
// that PPS's SPS where its own sets lack them, the latest of each kind
// standing in for one the stream never brought.
#include <gtest/gtest.h>

#include <set>
#include <utility>

#include "common/h264/frame_header.h"
#include "tests/h264_syntax/unit_builder.h"

namespace {

using namespace unit_builder;

void Take(h264::ParameterSetIds& ids, const Bytes& unit) { ids.Take(unit.data() + 4, unit.size() - 4); }

TEST(FrameHeader, AnIdrFrameGetsWhatItRefersToAndLacks) {
  h264::ParameterSetIds known;
  for (const Bytes& unit : {Sps(0), Sps(1), Pps(0, 0), Pps(1, 1), Pps(2, 7), Sps(2), Pps(3, 2)}) Take(known, unit);
  using Own = std::set<std::pair<int, int>>;
  struct Case {
    const char* name;
    bool idr;
    int ppsId;
    bool globalHeaders;
    Own own;
    int spsAdded, ppsAdded;
  } cases[] = {
      {"no IDR", false, 1, false, {}, -1, -1},
      {"global headers", true, 1, true, {}, -1, -1},
      {"the PPS referred to and its SPS", true, 1, false, {}, 1, 1},
      {"its own sets", true, 1, false, {{7, 1}, {8, 1}}, -1, -1},
      {"its own PPS, not that PPS's SPS", true, 0, false, {{8, 0}}, 0, -1},
      {"other sets of its own", true, 0, false, {{7, 1}, {8, 1}}, 0, 0},
      {"an unknown PPS: the latest", true, 9, false, {}, 2, 3},
      {"no PPS read from its slices: the latest", true, -1, false, {}, 2, 3},
      {"a PPS whose SPS never came: the latest SPS", true, 2, false, {}, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    h264::HeaderAdditions added = h264::AddedToHeader(known, c.idr, c.ppsId, c.globalHeaders, [&](int type, int id) {
      return c.own.count({type, id}) != 0;
    });
    EXPECT_EQ(added.spsId, c.spsAdded);
    EXPECT_EQ(added.ppsId, c.ppsAdded);
  }
}

TEST(FrameHeader, IdsAreThoseTheStreamBroughtAndUnreadableOnesChangeNothing) {
  h264::ParameterSetIds ids;
  EXPECT_EQ(h264::AddedToHeader(ids, true, 0, false, [](int, int) { return false; }).ppsId, -1);
  Take(ids, Sps(4));
  Take(ids, Pps(6, 4));
  const Bytes unreadable{0, 0, 0, 1, 0x68};
  Take(ids, unreadable);
  Take(ids, Unit(0x06, 5));
  EXPECT_TRUE(ids.HasSps(4) && ids.HasPps(6));
  EXPECT_FALSE(ids.HasSps(0) || ids.HasPps(0) || ids.HasPps(-1) || ids.HasSps(32));
  EXPECT_EQ(ids.SpsOfPps(6), 4);
  EXPECT_EQ(ids.SpsOfPps(5), -1);
  EXPECT_EQ(ids.latestSps(), 4);
  EXPECT_EQ(ids.latestPps(), 6);
  ids.Clear();
  EXPECT_FALSE(ids.HasSps(4) || ids.HasPps(6));
  EXPECT_EQ(ids.latestPps(), -1);
}

}  // namespace
