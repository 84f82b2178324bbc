#include "tests/session/facts_checks.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/h264/start_codes.h"
#include "tests/support/host_command.h"

namespace {

// What one access unit's NAL headers say, read without the library's parser.
struct UnitKinds {
  bool idr = false;
  bool sets = false;
  bool referenced = false;  // a slice with nal_ref_idc != 0
};

UnitKinds KindsOf(const Bytes& unit) {
  UnitKinds k;
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(unit.data(), unit.size())) {
    if (nal.header >= nal.end) continue;
    const uint8_t header = unit[nal.header];
    const int type = header & 0x1F;
    if (type == 5) k.idr = true;
    if (type == 7 || type == 8) k.sets = true;
    if ((type == 1 || type == 5) && (header & 0x60) != 0) k.referenced = true;
  }
  return k;
}

// ffprobe's frames in output order: the stream offset of each one's access
// unit, its picture type and whether ffmpeg takes it as a key frame.
struct ShownFrame {
  size_t offset;
  char type;
  bool key;
};

std::vector<ShownFrame> ShownFrames(const std::string& stream) {
  const std::string list = stream + ".frames";
  EXPECT_EQ(RunHostCommand("ffprobe -v error -f h264 -show_frames -show_entries frame=pkt_pos,pict_type,key_frame "
                           "-of csv=p=0 '" +
                           stream + "' > '" + list + "'"),
            0);
  std::vector<ShownFrame> frames;
  std::istringstream lines(ReadTextFile(list));
  for (std::string line; std::getline(lines, line);) {
    // key_frame,pkt_pos,pict_type
    const size_t a = line.find(','), b = line.find(',', a + 1);
    if (a == std::string::npos || b == std::string::npos || b + 1 >= line.size()) continue;
    frames.push_back(ShownFrame{std::stoul(line.substr(a + 1, b - a - 1)), line[b + 1], line[0] == '1'});
  }
  return frames;
}

// Where the unit's first slice begins in it. ffmpeg's packets may begin
// before or after an access unit's first bytes (at an SEI the picture before
// still owns, after a prefix unit or zeros): its slices place it.
size_t FirstSliceOffset(const Bytes& unit) {
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(unit.data(), unit.size())) {
    if (nal.header < nal.end && ((unit[nal.header] & 0x1F) == 1 || (unit[nal.header] & 0x1F) == 5)) return nal.header;
  }
  return 0;
}

// The place in output order of the packet that holds the stream's byte at;
// the packet of the largest start at or before it.
size_t ShownIndexOf(const std::vector<ShownFrame>& shown, size_t at) {
  size_t best = shown.size(), bestStart = 0;
  for (size_t j = 0; j < shown.size(); ++j) {
    if (shown[j].offset <= at && (best == shown.size() || shown[j].offset >= bestStart)) {
      best = j;
      bestStart = shown[j].offset;
    }
  }
  return best;
}

char Letter(int32_t pictureType) {
  switch (pictureType) {
    case NORV_PICTURE_I:
      return 'I';
    case NORV_PICTURE_P:
      return 'P';
    case NORV_PICTURE_B:
      return 'B';
    default:
      return '?';
  }
}

}  // namespace

void ExpectFactsMatchTheStream(const SecondHost& host, size_t pictures, const std::string& name) {
  const std::vector<FactUnit>& units = host.units();
  ASSERT_EQ(units.size(), pictures) << "one unit per input picture";
  ASSERT_EQ(host.times().size(), pictures);
  const Bytes stream = host.Stream();
  const std::string file = name + ".h264";
  ASSERT_TRUE(WriteBinaryFile(file, stream));
  const std::vector<ShownFrame> shown = ShownFrames(file);
  ASSERT_EQ(shown.size(), units.size());

  std::vector<size_t> offsets;
  size_t offset = 0;
  for (const FactUnit& u : units) {
    offsets.push_back(offset);
    offset += u.data.size();
  }
  std::vector<bool> inputSeen(units.size(), false);
  int64_t lastDts = INT64_MIN;
  for (size_t k = 0; k < units.size(); ++k) {
    SCOPED_TRACE("unit " + std::to_string(k));
    const NorvFrameFacts& f = units[k].facts;
    EXPECT_EQ(f.length, units[k].data.size());
    EXPECT_EQ(f.decodeIndex, k);
    ASSERT_LT(f.inputIndex, units.size());
    EXPECT_FALSE(inputSeen[f.inputIndex]) << "input picture " << f.inputIndex << " coded twice";
    inputSeen[f.inputIndex] = true;
    EXPECT_EQ(ShownIndexOf(shown, offsets[k] + FirstSliceOffset(units[k].data)), f.inputIndex)
        << "the picture shown n-th codes input picture n";
    EXPECT_EQ(Letter(f.pictureType), shown[f.inputIndex].type);
    EXPECT_EQ(f.pts, host.times()[f.inputIndex]);
    EXPECT_GT(f.dts, lastDts);
    EXPECT_LE(f.dts, f.pts);
    lastDts = f.dts;
    EXPECT_EQ(f.duration, host.frameDuration());
    const UnitKinds kinds = KindsOf(units[k].data);
    EXPECT_EQ((f.flags & NORV_FRAME_KEY) != 0, kinds.idr);
    EXPECT_EQ((f.flags & NORV_FRAME_KEY) != 0, shown[f.inputIndex].key);
    EXPECT_EQ((f.flags & NORV_FRAME_HEADER) != 0, kinds.sets);
    EXPECT_EQ((f.flags & NORV_FRAME_DISPOSABLE) != 0, !kinds.referenced);
  }
  EXPECT_NE(units[0].facts.flags & NORV_FRAME_KEY, 0u);
  EXPECT_NE(units[0].facts.flags & NORV_FRAME_HEADER, 0u);
}
