// Picture order counts by H.264 8.2.1, from hand-made headers for the rules
// no encoder here produces (types 1 and 2 with non-reference pictures, the
// wrap of pic_order_cnt_lsb, operation 5), and the output order of real
// encoders' streams against ffmpeg's decoder.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/nal_types.h"
#include "common/h264/picture_order.h"
#include "common/h264/rbsp_reader.h"
#include "common/h264/start_codes.h"
#include "encoder/h264/bit_writer.h"

namespace {

struct Pic {
  bool idr;
  int nalRefIdc;
  uint32_t frameNum;
  uint32_t pocLsb;
  int32_t delta0;
  bool reset;  // operation 5
};

h264::SliceHeader HeaderOf(const Pic& pic) {
  h264::SliceHeader s;
  s.valid = s.layout = s.marking = true;
  s.idr = pic.idr;
  s.nalRefIdc = pic.nalRefIdc;
  s.frameNum = pic.frameNum;
  s.pocLsb = pic.pocLsb;
  s.deltaPoc0 = pic.delta0;
  s.memoryManagement5 = pic.reset;
  return s;
}

std::vector<int64_t> Counts(const h264::SequenceFields& sequence, const std::vector<Pic>& pics) {
  h264::PictureOrderCounter counter;
  std::vector<int64_t> counts;
  for (const Pic& pic : pics) counts.push_back(counter.Next(HeaderOf(pic), sequence).poc);
  return counts;
}

TEST(PictureOrderCount, TypeZeroWrapsItsLsbBothWays) {
  h264::SequenceFields sequence;
  sequence.picOrderCntType = 0;
  sequence.log2MaxPocLsb = 4;  // lsb 0..15
  // The lsb wraps forward (14 -> 4); a non-reference picture counts from the
  // last reference without becoming one; operation 5 starts the count again
  // at 0, and a later lsb far above the reference's wraps backward.
  std::vector<Pic> pics = {{true, 3, 0, 0, 0, false},  {false, 2, 1, 8, 0, false}, {false, 2, 2, 14, 0, false},
                           {false, 2, 3, 4, 0, false}, {false, 0, 4, 2, 0, false}, {false, 2, 4, 12, 0, false},
                           {false, 2, 5, 2, 0, true},  {false, 2, 6, 6, 0, false}, {false, 0, 7, 15, 0, false}};
  EXPECT_EQ(Counts(sequence, pics), (std::vector<int64_t>{0, 8, 14, 20, 18, 28, 0, 6, -1}));
}

TEST(PictureOrderCount, TypeTwoFollowsFrameNumAcrossItsWrap) {
  h264::SequenceFields sequence;
  sequence.picOrderCntType = 2;
  sequence.log2MaxFrameNum = 4;
  std::vector<Pic> pics = {{true, 3, 0, 0, 0, false},   {false, 2, 1, 0, 0, false}, {false, 0, 2, 0, 0, false},
                           {false, 2, 15, 0, 0, false}, {false, 2, 0, 0, 0, false}, {false, 0, 1, 0, 0, false},
                           {false, 2, 1, 0, 0, true},   {false, 2, 1, 0, 0, false}};
  // 15 -> 0 wraps FrameNumOffset by 16; operation 5 restarts it at 0.
  EXPECT_EQ(Counts(sequence, pics), (std::vector<int64_t>{0, 2, 3, 30, 32, 33, 0, 2}));
}

TEST(PictureOrderCount, TypeOneExpectsItsCycleOfOffsets) {
  h264::SequenceFields sequence;
  sequence.picOrderCntType = 1;
  sequence.log2MaxFrameNum = 4;
  sequence.offsetForNonRefPic = -3;
  sequence.refFramesInPocCycle = 2;
  sequence.offsetSums[0] = 4;      // offset_for_ref_frame 4, then 6
  sequence.offsetSums[1] = 4 + 6;  // ExpectedDeltaPerPicOrderCntCycle 10
  std::vector<Pic> pics = {{true, 3, 0, 0, 0, false},  {false, 2, 1, 0, 0, false},  {false, 2, 2, 0, 1, false},
                           {false, 0, 3, 0, 0, false}, {false, 2, 3, 0, -1, false}, {false, 2, 4, 0, 0, true}};
  // absFrameNum 1: 4; 2: 10 (+1); non-reference at 3 counts as 2: 10 - 3;
  // 3: 14 (-1); operation 5 leaves the picture at 0.
  EXPECT_EQ(Counts(sequence, pics), (std::vector<int64_t>{0, 4, 11, 7, 13, 0}));
}

TEST(DisplayOrder, PlacesByCountOnceTheDelayIsFullAndAtEveryRestart) {
  // Decoding order I0 P6 B2 B4 | IDR P4 B2, reorder delay 2.
  std::vector<h264::PictureOrder> orders = {{0, 0, 0, true}, {6, 6, 6, false}, {2, 2, 2, false}, {4, 4, 4, false},
                                            {0, 0, 0, true}, {4, 4, 4, false}, {2, 2, 2, false}};
  h264::DisplayOrder display(2);
  std::vector<h264::DisplayOrder::Placed> placed;
  std::vector<size_t> placedAfter;
  for (const h264::PictureOrder& order : orders) {
    display.Take(order, placed);
    placedAfter.push_back(placed.size());
  }
  display.Flush(placed);
  EXPECT_EQ(placedAfter, (std::vector<size_t>{0, 0, 1, 2, 4, 4, 5}));
  std::vector<uint64_t> decodeInOutputOrder;
  for (size_t i = 0; i < placed.size(); ++i) {
    EXPECT_EQ(placed[i].displayIndex, i);
    decodeInOutputOrder.push_back(placed[i].decodeIndex);
  }
  EXPECT_EQ(decodeInOutputOrder, (std::vector<uint64_t>{0, 2, 3, 1, 4, 6, 5}));
}

// A P slice with every field before its data that can vary in length:
// overridden reference counts, list modifications, a weight table and
// adaptive marking.
struct MarkedSlice {
  std::vector<uint8_t> unit;
  size_t markingAt;  // the unit's bytes before the one its marking begins in
};

MarkedSlice PSliceWithMarking(const std::vector<uint32_t>& operations) {
  uint8_t rbsp[128];
  BitWriter bits(rbsp, sizeof rbsp);
  bits.PutUe(0);       // first_mb_in_slice
  bits.PutUe(5);       // slice_type P
  bits.PutUe(0);       // pic_parameter_set_id
  bits.PutBits(3, 4);  // frame_num
  bits.PutBits(6, 4);  // pic_order_cnt_lsb
  bits.PutBit(true);   // num_ref_idx_active_override_flag
  bits.PutUe(1);       // two references
  bits.PutBit(true);   // ref_pic_list_modification_flag_l0
  bits.PutUe(0), bits.PutUe(2), bits.PutUe(2), bits.PutUe(7), bits.PutUe(3);
  bits.PutUe(5);  // luma_log2_weight_denom
  bits.PutUe(5);  // chroma_log2_weight_denom
  for (int i = 0; i < 2; ++i) {
    bits.PutBit(true), bits.PutSe(-3), bits.PutSe(9);
    bits.PutBit(true), bits.PutSe(1), bits.PutSe(-1), bits.PutSe(2), bits.PutSe(0);
  }
  size_t markingAt = 1 + bits.Size();
  bits.PutBit(true);  // adaptive_ref_pic_marking_mode_flag
  for (uint32_t operation : operations) {
    bits.PutUe(operation);
    if (operation == 1 || operation == 2 || operation == 4 || operation == 6) bits.PutUe(2);
    if (operation == 3) bits.PutUe(1), bits.PutUe(0);
  }
  bits.PutUe(0);
  bits.PutSe(0);  // slice_qp_delta, as a slice goes on
  bits.PutTrailingBits();
  std::vector<uint8_t> unit{0x41};
  unit.insert(unit.end(), rbsp, rbsp + bits.Size());
  return MarkedSlice{unit, markingAt};
}

h264::ParameterSetTable WeightedSets() {
  // Main profile, POC type 0 with 4-bit lsb, weighted P prediction.
  uint8_t rbsp[64];
  BitWriter sps(rbsp, sizeof rbsp);
  sps.PutBits(77, 8), sps.PutBits(0, 8), sps.PutBits(30, 8);
  sps.PutUe(0), sps.PutUe(0), sps.PutUe(0), sps.PutUe(0);  // id, frame_num bits, POC type 0, lsb bits
  sps.PutUe(2), sps.PutBit(false), sps.PutUe(10), sps.PutUe(8), sps.PutBit(true), sps.PutBit(true);
  sps.PutBit(false), sps.PutBit(false), sps.PutTrailingBits();
  std::vector<uint8_t> spsUnit{0x67};
  spsUnit.insert(spsUnit.end(), rbsp, rbsp + sps.Size());
  BitWriter pps(rbsp, sizeof rbsp);
  pps.PutUe(0), pps.PutUe(0), pps.PutBit(false), pps.PutBit(false), pps.PutUe(0);
  pps.PutUe(0), pps.PutUe(0), pps.PutBit(true), pps.PutBits(0, 2);  // weighted_pred_flag
  pps.PutSe(0), pps.PutSe(0), pps.PutSe(0), pps.PutBit(true), pps.PutBit(false), pps.PutBit(false);
  pps.PutTrailingBits();
  std::vector<uint8_t> ppsUnit{0x68};
  ppsUnit.insert(ppsUnit.end(), rbsp, rbsp + pps.Size());
  h264::ParameterSetTable sets;
  sets.Take(spsUnit.data(), spsUnit.size());
  sets.Take(ppsUnit.data(), ppsUnit.size());
  return sets;
}

TEST(SliceHeaderMarking, OperationFiveIsFoundBehindEveryVariableField) {
  h264::ParameterSetTable sets = WeightedSets();
  struct Row {
    std::vector<uint32_t> operations;
    bool reset;
  };
  for (const Row& row : {Row{{}, false}, Row{{1, 3, 6}, false}, Row{{5}, true}, Row{{1, 2, 4, 5}, true}}) {
    MarkedSlice slice = PSliceWithMarking(row.operations);
    h264::SliceHeader s = h264::ParseSliceHeader(slice.unit.data(), slice.unit.size(), sets);
    EXPECT_TRUE(s.marking);
    EXPECT_EQ(s.memoryManagement5, row.reset);
    EXPECT_EQ(s.pocLsb, 6u);
    // Cut before its marking: the picture's layout is read, no reset believed.
    h264::SliceHeader cut = h264::ParseSliceHeader(slice.unit.data(), slice.markingAt, sets);
    EXPECT_TRUE(cut.layout);
    EXPECT_FALSE(cut.marking);
    EXPECT_FALSE(cut.memoryManagement5);
  }
}

// The real streams: each access unit's first slice counted, the pictures put
// in output order by the delay the stream's VUI states, and the offsets of
// their access units compared with ffmpeg's output order.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<size_t> FfmpegOrder(const std::string& path) {
  std::ifstream in(path);
  std::vector<size_t> offsets;
  for (size_t offset; in >> offset;) offsets.push_back(offset);
  return offsets;
}

struct OrderedStream {
  std::vector<size_t> offsets;  // of the access units, in our output order
  int reorder = -1;
  int resets = 0;
};

OrderedStream OrderStream(const std::vector<uint8_t>& stream) {
  OrderedStream ordered;
  std::vector<h264::ByteSpan> units = h264::CutAccessUnits(stream.data(), stream.size());
  h264::ParameterSetTable sets;
  h264::PictureOrderCounter counter;
  std::vector<h264::DisplayOrder::Placed> placed;
  std::unique_ptr<h264::DisplayOrder> display;
  std::vector<size_t> decodeOffsets;
  for (const h264::ByteSpan& au : units) {
    h264::NalUnitReader reader(stream.data() + au.begin, au.end - au.begin);
    for (h264::NalUnitSpan nal; reader.Next(nal);) {
      const uint8_t* unit = stream.data() + au.begin + nal.header;
      size_t size = nal.end - nal.header;
      sets.Take(unit, size);
      if (h264::RoleOfType(h264::NalTypeOf(unit[0])) != h264::NalRole::Slice) continue;
      h264::SliceHeader slice = h264::ParseSliceHeader(unit, size, sets);
      const h264::PictureFields* picture = sets.Picture(slice.ppsId);
      if (picture == nullptr) break;
      const h264::SequenceFields& sequence = *sets.SequenceOf(*picture);
      if (!display) {
        ordered.reorder = sequence.maxNumReorderFrames;
        display = std::make_unique<h264::DisplayOrder>(ordered.reorder);
      }
      if (slice.memoryManagement5) ++ordered.resets;
      display->Take(counter.Next(slice, sequence), placed);
      decodeOffsets.push_back(au.begin);
      break;
    }
  }
  if (display) display->Flush(placed);
  for (const h264::DisplayOrder::Placed& p : placed) ordered.offsets.push_back(decodeOffsets[p.decodeIndex]);
  return ordered;
}

TEST(RealStreamOrder, OutputOrderIsFfmpegsForEveryEncoder) {
  const std::string folder = "testrun/syntax_streams/";
  for (const char* name : {"x264_no_b", "x264_bpyramid", "x264_bframes16", "x264_open_gop", "x264_weighted_cabac",
                           "openh264_temporal2", "openh264_default"}) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> stream = ReadFile(folder + name + ".h264");
    std::vector<size_t> expected = FfmpegOrder(folder + name + ".order");
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(expected.size(), 60u);
    OrderedStream ordered = OrderStream(stream);
    EXPECT_EQ(ordered.offsets, expected);
    EXPECT_EQ(ordered.resets, 0);
    if (std::string(name).rfind("x264", 0) == 0) EXPECT_GE(ordered.reorder, 0) << "libx264 states its delay";
  }
}

}  // namespace
