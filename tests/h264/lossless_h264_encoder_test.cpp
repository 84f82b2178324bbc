// Frames in, H.264 out, decoded by ffmpeg and compared with the input; the
// stream's structure parsed back alongside.
#include "encoder/h264/lossless_h264_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "h264_stream_check.h"
#include "test_pattern.h"

namespace {

using Frame = std::vector<uint8_t>;

// Partly filled macroblocks at the right and bottom count in full: 642x362 gives 41 x 23 = 943.
int TotalMbs(int width, int height) { return ((width + 15) / 16) * ((height + 15) / 16); }

// Macroblocks in which two frames differ, by plain sample comparison.
std::vector<int> ChangedMacroblocks(const Frame& a, const Frame& b, int width, int height) {
  const int mbWidth = (width + 15) / 16;
  // The set drops duplicates and sorts by address, which is the order in which ParseSlice lists
  // the coded macroblocks.
  std::set<int> changed;
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  // The planes follow each other as in I420, Y, U and V. Each chroma plane is a quarter of the
  // luma plane, which relies on even sizes.
  const size_t planeOffset[3] = {0, luma, luma + luma / 4};
  for (int plane = 0; plane < 3; ++plane) {
    const int shift = plane == 0 ? 0 : 1;
    const int pw = width >> shift;
    const int ph = height >> shift;
    for (int y = 0; y < ph; ++y) {
      for (int x = 0; x < pw; ++x) {
        const size_t i = planeOffset[plane] + static_cast<size_t>(y) * static_cast<size_t>(pw) + static_cast<size_t>(x);
        // A macroblock covers 16x16 luma but 8x8 chroma samples, so chroma positions are shifted
        // by 3 instead of 4: U sample (8, 0) lies in macroblock 1.
        if (a[i] != b[i]) changed.insert((y >> (4 - shift)) * mbWidth + (x >> (4 - shift)));
      }
    }
  }
  return {changed.begin(), changed.end()};
}

// Checks the units of a whole stream: start codes, types, SPS and PPS right
// before each IDR and nowhere else, frame_num and idr_pic_id, and which
// macroblocks are coded. The parsed slices go to `slices`.
void CheckStructure(const LosslessH264Encoder& encoder, const std::vector<CollectedNal>& nals, int width, int height,
                    std::vector<ParsedSlice>& slices) {
  // The ASSERTs below leave only this function, not the test that called it. Callers therefore
  // compare slices.size() with the number of frames before they index into the list.
  slices.clear();
  const int totalMbs = TotalMbs(width, height);
  int log2MaxFrameNum = 0;
  int idrCount = 0;
  uint32_t framesSinceIdr = 0;
  for (size_t i = 0; i < nals.size(); ++i) {
    const CollectedNal& nal = nals[i];
    SCOPED_TRACE("NAL unit " + std::to_string(i));
    // Four start code bytes, the header and at least one byte of payload; the checks below index
    // up to byte 4.
    ASSERT_GE(nal.bytes.size(), 6u);
    EXPECT_EQ(std::vector<uint8_t>(nal.bytes.begin(), nal.bytes.begin() + 4), (std::vector<uint8_t>{0, 0, 0, 1}));
    EXPECT_EQ(nal.bytes[4] & 0x80, 0);
    ASSERT_EQ(nal.bytes[4] & 31, nal.type);
    const bool beforeIdr = i + 2 < nals.size() && nals[i + 1].type == kNalPps && nals[i + 2].type == kNalIdrSlice;
    switch (nal.type) {
      case kNalSps:
        EXPECT_TRUE(beforeIdr) << "SPS not followed by PPS and IDR";
        EXPECT_EQ(nal.bytes, encoder.SpsNal());
        // The width found here is used for the slices that follow. It starts at 0, so a slice
        // ahead of the first SPS is caught.
        log2MaxFrameNum = ParseLog2MaxFrameNum(nal.bytes);
        break;
      case kNalPps:
        EXPECT_TRUE(i >= 1 && nals[i - 1].type == kNalSps && i + 1 < nals.size() && nals[i + 1].type == kNalIdrSlice);
        EXPECT_EQ(nal.bytes, encoder.PpsNal());
        break;
      case kNalIdrSlice:
      case kNalSlice: {
        if (nal.type == kNalIdrSlice) {
          EXPECT_TRUE(i >= 2 && nals[i - 2].type == kNalSps && nals[i - 1].type == kNalPps);
        }
        ASSERT_GT(log2MaxFrameNum, 0) << "slice before any SPS";
        // Each slice is taken for a whole picture that serves as a reference. Streams with several
        // slices per picture or with B-pictures do not fit this and are checked in their own
        // tests.
        ParsedSlice slice;
        ASSERT_TRUE(ParseSlice(nal.bytes, log2MaxFrameNum, totalMbs, slice));
        EXPECT_NE(slice.nalRefIdc, 0) << "every picture is the next one's reference";
        if (slice.idr) {
          EXPECT_EQ(slice.frameNum, 0u);
          EXPECT_EQ(slice.idrPicId, static_cast<uint32_t>(idrCount % 2)) << "idr_pic_id alternates";
          EXPECT_EQ(static_cast<int>(slice.pcmMbs.size()), totalMbs);
          ++idrCount;
          // Set back to 0 and then raised below together with the other slices, so the picture
          // after an IDR is expected to have frame_num 1.
          framesSinceIdr = 0;
        } else {
          // frame_num wraps at 2 to the power of its width: with 16 bits, picture 65536 after the
          // IDR has 0 again.
          EXPECT_EQ(slice.frameNum, framesSinceIdr % (1u << log2MaxFrameNum));
        }
        ++framesSinceIdr;
        slices.push_back(slice);
        break;
      }
      default:
        ADD_FAILURE() << "unexpected NAL type " << nal.type;
    }
  }
}

// Writes out.h264 and dec.yuv into the folder; the stream file stays there for callers that go on
// to question ffprobe about it. The frames must all have the same size and be given in display
// order.
void ExpectDecodesTo(const std::string& folder, const std::vector<CollectedNal>& nals,
                     const std::vector<Frame>& frames) {
  const std::string stream = folder + "/out.h264";
  WriteFile(stream, StreamBytes(nals));
  const std::vector<uint8_t> decoded = DecodeWithFfmpeg(stream, folder + "/dec.yuv");
  ASSERT_FALSE(frames.empty());
  const size_t frameSize = frames[0].size();
  // Checked before the comparison, as the loop below reads frameSize bytes for each expected
  // frame.
  ASSERT_EQ(decoded.size(), frameSize * frames.size()) << "decoded frame count";
  for (size_t f = 0; f < frames.size(); ++f) {
    const uint8_t* got = decoded.data() + f * frameSize;
    if (std::memcmp(got, frames[f].data(), frameSize) != 0) {
      const auto diff = std::mismatch(frames[f].begin(), frames[f].end(), got);
      FAIL() << "frame " << f << " differs first at byte " << (diff.first - frames[f].begin());
    }
  }
}

// An idrPeriod of 0 selects the encoder's default period.
struct RoundTripCase {
  int width;
  int height;
  int idrPeriod;
  int frames;
  int restartAt;  // RestartWithIdr before this frame; -1: none
};

void PrintTo(const RoundTripCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << ", IDR period " << c.idrPeriod << ", " << c.frames << " frames";
  if (c.restartAt >= 0) *os << ", restart at " << c.restartAt;
}

class LosslessRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Encodes a moving pattern while working out on its own where IDRs must fall, then compares this
// with the parsed slices and with ffprobe's key frame flags. The decoded pictures must match the
// input byte for byte.
TEST_P(LosslessRoundTrip, DecodesBitExactWithIdrsWhereExpected) {
  const RoundTripCase c = GetParam();
  const std::string folder = TestFolder();
  LosslessH264Encoder encoder;
  H264StreamConfig config;
  config.width = c.width;
  config.height = c.height;
  // In units of 100 ns, so 40 ms a frame or 25 frames a second.
  config.frameDuration100ns = 400000;
  config.idrPeriod = c.idrPeriod;
  ASSERT_TRUE(encoder.Configure(config));
  const int period = c.idrPeriod == 0 ? LosslessH264Encoder::kDefaultIdrPeriod : c.idrPeriod;

  NalCollector sink;
  std::vector<Frame> frames;
  std::vector<int> expectedKeys;
  int sinceIdr = 0;
  for (int f = 0; f < c.frames; ++f) {
    if (f == c.restartAt) encoder.RestartWithIdr();
    // sinceIdr counts the pictures since the last IDR, including it. A restart begins a new
    // period: with period 12 and a restart at 17, IDRs are expected at 0, 12, 17, 29, 41 and 53.
    const bool idr = f == 0 || f == c.restartAt || sinceIdr == period;
    sinceIdr = idr ? 1 : sinceIdr + 1;
    expectedKeys.push_back(idr ? 1 : 0);
    frames.push_back(MovingPatternFrame(c.width, c.height, f));
    ASSERT_TRUE(encoder.EncodeFrame(frames.back().data(), frames.back().size(), sink)) << "frame " << f;
  }

  std::vector<ParsedSlice> slices;
  CheckStructure(encoder, sink.nals, c.width, c.height, slices);
  ASSERT_EQ(slices.size(), frames.size());
  int skipped = 0;
  for (int f = 0; f < c.frames; ++f) {
    EXPECT_EQ(slices[f].idr, expectedKeys[f] == 1) << "frame " << f;
    if (!slices[f].idr) {
      // Equality in both directions: a changed macroblock that was skipped fails, and so does an
      // unchanged one that was coded.
      EXPECT_EQ(slices[f].pcmMbs, ChangedMacroblocks(frames[f - 1], frames[f], c.width, c.height)) << "frame " << f;
      skipped += slices[f].skipped;
    }
  }
  // Makes sure that the pattern left some macroblocks unchanged; otherwise skipping would not have
  // been tested at all.
  EXPECT_GT(skipped, 0);

  ExpectDecodesTo(folder, sink.nals, frames);
  EXPECT_EQ(KeyFramesWithFfprobe(folder + "/out.h264"), expectedKeys);
  // After a failure the folder is kept, with the stream and the decoded pictures in it.
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// 1080 lines need 68 macroblock rows and are cropped at the bottom, 1280x720 fits exactly, and
// 642x362 and 18x18 are cropped on both sides.
INSTANTIATE_TEST_SUITE_P(Sizes, LosslessRoundTrip,
                         ::testing::Values(RoundTripCase{1920, 1080, 0, 60, -1}, RoundTripCase{1280, 720, 12, 60, -1},
                                           RoundTripCase{642, 362, 12, 60, 17}, RoundTripCase{18, 18, 4, 20, -1}),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// Changes one sample at a time, at corners and edges of macroblocks, where a wrong shift or plane
// offset would pick a neighbour.
TEST(LosslessH264Encoder, CodesExactlyTheMacroblockThatChanged) {
  constexpr int kWidth = 642, kHeight = 362;
  const int mbWidth = 41;
  struct Change {
    int plane;  // 0 Y, 1 U, 2 V
    int x;
    int y;
    int mb;
  };
  // Chroma positions are in chroma samples: (320, 180) is column 40 and row 22, so 22 * 41 + 40 =
  // 942, the same macroblock as luma (641, 361).
  const Change changes[] = {
      {0, 0, 0, 0},
      {0, 17, 15, 1},
      {0, 5 * 16 + 15, 3 * 16, 3 * mbWidth + 5},
      {0, 641, 361, 942},  // cropped bottom-right macroblock
      {1, 320, 180, 942},
      {2, 0, 180, 22 * mbWidth},
      {2, 7, 7, 0},
      {1, 8, 0, 1},
  };
  LosslessH264Encoder encoder;
  H264StreamConfig config;
  config.width = kWidth;
  config.height = kHeight;
  // Longer than the 18 frames encoded here, so that no second IDR codes everything anew.
  config.idrPeriod = 100;
  ASSERT_TRUE(encoder.Configure(config));
  const Frame base = MovingPatternFrame(kWidth, kHeight, 0);
  const size_t luma = static_cast<size_t>(kWidth) * kHeight;

  NalCollector sink;
  std::vector<Frame> frames{base, base};
  std::vector<std::vector<int>> expected{{}, {}};  // the IDR, then a repeat: all skipped
  for (const Change& c : changes) {
    Frame changed = base;
    const size_t width = c.plane == 0 ? kWidth : kWidth / 2;
    const size_t offset = c.plane == 0 ? 0 : c.plane == 1 ? luma : luma + luma / 4;
    // Flipping the lowest bit is the smallest possible change, so a comparison with any tolerance
    // would miss it.
    changed[offset + static_cast<size_t>(c.y) * width + static_cast<size_t>(c.x)] ^= 0x01;
    frames.push_back(changed);
    expected.push_back({c.mb});
    frames.push_back(base);  // and back
    // Going back to the base differs from the previous frame in the same macroblock, so that one
    // is expected again.
    expected.push_back({c.mb});
  }
  for (const Frame& f : frames) ASSERT_TRUE(encoder.EncodeFrame(f.data(), f.size(), sink));

  std::vector<ParsedSlice> slices;
  CheckStructure(encoder, sink.nals, kWidth, kHeight, slices);
  ASSERT_EQ(slices.size(), frames.size());
  for (size_t f = 1; f < frames.size(); ++f) {
    EXPECT_FALSE(slices[f].idr);
    EXPECT_EQ(slices[f].pcmMbs, expected[f]) << "frame " << f;
    EXPECT_EQ(slices[f].skipped, 943 - static_cast<int>(expected[f].size())) << "frame " << f;
  }
  // After SPS, PPS and IDR: a picture of skips only is a handful of bytes,
  // one with a single I_PCM macroblock little more than its samples.
  ASSERT_GT(sink.nals.size(), 4u);
  // Unit 3 is the repeated base frame and unit 4 the first changed one, since each P picture here
  // is a single unit.
  EXPECT_LT(sink.nals[3].bytes.size(), 16u);
  EXPECT_GT(sink.nals[4].bytes.size(), 384u);
  EXPECT_LT(sink.nals[4].bytes.size(), 384u + 24);

  const std::string folder = TestFolder();
  ExpectDecodesTo(folder, sink.nals, frames);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

TEST(LosslessH264Encoder, FrameNumWrapsInALongGroupOfPictures) {
  // log2_max_frame_num tops out at 16 bits: a longer IDR period wraps
  // frame_num, which pic_order_cnt_type 2 carries across.
  constexpr int kFrames = 65536 + 300;
  LosslessH264Encoder encoder;
  H264StreamConfig config;
  config.width = 16;
  config.height = 16;
  // More than the number of frames, so frame_num has to wrap without an IDR in between.
  config.idrPeriod = 100000;
  ASSERT_TRUE(encoder.Configure(config));
  NalCollector sink;
  std::vector<Frame> frames;
  // One 16x16 picture in I420: 256 luma and 128 chroma bytes, a single macroblock.
  Frame frame(384, 0x80);
  for (int f = 0; f < kFrames; ++f) {
    // The frame number is spread over a luma and a U sample. Neighbouring frames always differ,
    // and frames that share a low byte, such as 0 and 256, are told apart by the high one.
    frame[0] = static_cast<uint8_t>(f);
    frame[300] = static_cast<uint8_t>(f >> 8);
    frames.push_back(frame);
    ASSERT_TRUE(encoder.EncodeFrame(frame.data(), frame.size(), sink));
  }
  std::vector<ParsedSlice> slices;
  CheckStructure(encoder, sink.nals, 16, 16, slices);
  ASSERT_EQ(slices.size(), frames.size());
  // The last number before the wrap and the first after it; the picture at the wrap must still be
  // a P picture.
  EXPECT_EQ(slices[65535].frameNum, 65535u);
  EXPECT_EQ(slices[65536].frameNum, 0u);
  EXPECT_FALSE(slices[65536].idr);

  const std::string folder = TestFolder();
  ExpectDecodesTo(folder, sink.nals, frames);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

// The three strings are compared with ffprobe's text as it stands. Levels are written as
// level_idc, ten times the level, so "40" is level 4.0.
struct VuiCase {
  int width;
  int height;
  int64_t duration;
  int sarNum;
  int sarDen;
  const char* frameRate;
  const char* aspect;
  const char* level;
};

TEST(LosslessH264Encoder, FfprobeReportsSizeAspectRateProfileAndLevel) {
  // Durations are rounded to 100 ns, yet the exact rate is expected back: 333667 must come out as
  // 30000/1001. The two 1280x720 cases differ in level because the rate counts as well: 3600
  // macroblocks 60 times a second are too many for level 3.1.
  const VuiCase cases[] = {
      {1920, 1080, 400000, 4, 3, "25/1", "4:3", "40"},
      {642, 362, 333667, 59, 54, "30000/1001", "59:54", "30"},
      {1280, 720, 166667, 1, 1, "60/1", "1:1", "32"},
      {1280, 720, 0, 0, 0, "25/1", "N/A", "31"},  // unknown: ffprobe guesses 25 fps
  };
  for (const VuiCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.frameRate);
    LosslessH264Encoder encoder;
    H264StreamConfig config;
    config.width = c.width;
    config.height = c.height;
    config.frameDuration100ns = c.duration;
    config.sarNum = c.sarNum;
    config.sarDen = c.sarDen;
    ASSERT_TRUE(encoder.Configure(config));
    NalCollector sink;
    for (int f = 0; f < 3; ++f) {
      const Frame frame = MovingPatternFrame(c.width, c.height, f);
      ASSERT_TRUE(encoder.EncodeFrame(frame.data(), frame.size(), sink));
    }
    const std::string folder = TestFolder();
    const std::string stream = folder + "/out.h264";
    WriteFile(stream, StreamBytes(sink.nals));
    EXPECT_EQ(StreamEntryWithFfprobe(stream, "width"), std::to_string(c.width));
    EXPECT_EQ(StreamEntryWithFfprobe(stream, "height"), std::to_string(c.height));
    EXPECT_EQ(StreamEntryWithFfprobe(stream, "r_frame_rate"), c.frameRate);
    EXPECT_EQ(StreamEntryWithFfprobe(stream, "sample_aspect_ratio"), c.aspect);
    EXPECT_EQ(StreamEntryWithFfprobe(stream, "profile"), "Constrained Baseline");
    EXPECT_EQ(StreamEntryWithFfprobe(stream, "level"), c.level);
    // The level the encoder reports must agree with the one ffprobe finds in the stream.
    EXPECT_EQ(std::to_string(encoder.LevelIdc()), c.level);
    if (!HasFailure()) std::filesystem::remove_all(folder);
  }
}

// Each refused configuration must also leave the encoder unusable: EncodeFrame fails and the sink
// is not called even once.
TEST(LosslessH264Encoder, ConfigureRefusesWhatItCannotCode) {
  struct Bad {
    const char* what;
    H264StreamConfig config;
  };
  // The values stand in the order width, height, duration, aspect numerator and denominator, IDR
  // period, B-frames, slices; those left out keep their defaults. 4096x2320 is 256 x 145 = 37120
  // macroblocks, just above the 36864 that level 5.1 allows.
  const Bad cases[] = {
      {"odd width", {1921, 1080, 0, 0, 0, 0}},
      {"odd height", {1920, 1081, 0, 0, 0, 0}},
      {"no size", {0, 0, 0, 0, 0, 0}},
      {"negative width", {-2, 2, 0, 0, 0, 0}},
      {"beyond level 5.1", {4096, 2320, 0, 0, 0, 0}},
      {"negative duration", {640, 480, -1, 0, 0, 0}},
      {"negative aspect", {640, 480, 0, -1, 1, 0}},
      {"negative IDR period", {640, 480, 0, 0, 0, -1}},
      {"negative B-frames", {640, 480, 0, 0, 0, 0, -1}},
      {"17 B-frames", {640, 480, 0, 0, 0, 0, 17}},
      {"no slice", {640, 480, 0, 0, 0, 0, 0, 0}},
      {"9 slices", {640, 480, 0, 0, 0, 0, 0, 9}},
  };
  const Frame frame(1920 * 1088 * 3 / 2, 0x10);
  for (const Bad& c : cases) {
    LosslessH264Encoder encoder;
    EXPECT_FALSE(encoder.Configure(c.config)) << c.what;
    EXPECT_FALSE(encoder.IsConfigured()) << c.what;
    NalCollector sink;
    EXPECT_FALSE(encoder.EncodeFrame(frame.data(), frame.size(), sink)) << c.what;
    EXPECT_EQ(sink.calls, 0) << c.what;
  }

  // A refused Configure also ends a configuration that worked before.
  LosslessH264Encoder encoder;
  // This configuration is accepted, so the EncodeFrame below can only fail because the refused one
  // took its place.
  ASSERT_TRUE(encoder.Configure({64, 64, 0, 0, 0, 0}));
  EXPECT_FALSE(encoder.Configure({63, 64, 0, 0, 0, 0}));
  NalCollector sink;
  EXPECT_FALSE(encoder.EncodeFrame(frame.data(), frame.size(), sink));
}

TEST(LosslessH264Encoder, RefusesAShortFrame) {
  LosslessH264Encoder encoder;
  ASSERT_TRUE(encoder.Configure({64, 48, 0, 0, 0, 0}));
  ASSERT_EQ(encoder.FrameSize(), 64u * 48 * 3 / 2);
  const Frame frame(encoder.FrameSize(), 0x40);
  NalCollector sink;
  // One byte short is enough to be refused, and so is a null pointer with the right size.
  EXPECT_FALSE(encoder.EncodeFrame(frame.data(), frame.size() - 1, sink));
  EXPECT_FALSE(encoder.EncodeFrame(nullptr, frame.size(), sink));
  EXPECT_EQ(sink.calls, 0);
  EXPECT_TRUE(encoder.EncodeFrame(frame.data(), frame.size(), sink));
  // SPS, PPS and the IDR slice: the refused frames neither reached the sink nor used up the IDR
  // that starts the stream.
  EXPECT_EQ(sink.calls, 3);
}

// When the sink refuses a unit, the encoder cannot count on that picture as a reference, so the
// next frame has to start over with SPS, PPS and IDR. This must also hold when the refused unit
// belongs to such an IDR itself.
TEST(LosslessH264Encoder, AfterTheSinkStopsTheNextFrameIsAnIdr) {
  constexpr int kWidth = 642, kHeight = 362;
  struct Stop {
    int frame;
    int atUnit;  // the unit of that frame the sink refuses (0: its first)
  };
  // Refusing a P slice; then refusing the PPS of the IDR that follows.
  const Stop stops[] = {{3, 0}, {4, 1}};
  LosslessH264Encoder encoder;
  H264StreamConfig config;
  config.width = kWidth;
  config.height = kHeight;
  ASSERT_TRUE(encoder.Configure(config));
  NalCollector sink;
  std::vector<Frame> delivered;
  for (int f = 0; f < 10; ++f) {
    const Frame frame = MovingPatternFrame(kWidth, kHeight, f);
    const Stop* stop = nullptr;
    for (const Stop& s : stops) {
      if (s.frame == f) stop = &s;
    }
    const size_t before = sink.nals.size();
    // Counted from the calls made so far: for frame 4 the SPS is accepted and the next call, the
    // PPS, is refused.
    sink.refuseFromCall = stop ? sink.calls + stop->atUnit : -1;
    const bool ok = encoder.EncodeFrame(frame.data(), frame.size(), sink);
    EXPECT_EQ(ok, stop == nullptr) << "frame " << f;
    if (ok) {
      delivered.push_back(frame);
    } else {
      // Frame 4 leaves an accepted SPS behind; without this cut CheckStructure would find it
      // without its PPS and IDR.
      sink.nals.resize(before);  // what a consumer that failed keeps of it
    }
  }
  sink.refuseFromCall = -1;
  std::vector<ParsedSlice> slices;
  // This also covers idr_pic_id: the IDR of frame 5 is the second one delivered and must carry 1,
  // so the failed attempt at frame 4 may not have used up a number.
  CheckStructure(encoder, sink.nals, kWidth, kHeight, slices);
  ASSERT_EQ(slices.size(), 8u);
  // Frames 0 1 2 5 6 7 8 9 arrived: 0, and 5 after the stopped frames.
  const bool expectedIdr[] = {true, false, false, true, false, false, false, false};
  for (size_t i = 0; i < slices.size(); ++i) EXPECT_EQ(slices[i].idr, expectedIdr[i]) << "slice " << i;

  const std::string folder = TestFolder();
  ExpectDecodesTo(folder, sink.nals, delivered);
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

TEST(LosslessH264Encoder, SlicesSplitEveryPictureButNeverOutnumberItsMacroblocks) {
  struct Case {
    int width, height, slices;
    std::vector<uint32_t> firstMbs;
  };
  // 2x2 macroblocks; 41x23 of them, split in thirds.
  const Case cases[] = {{18, 18, 8, {0, 1, 2, 3}}, {642, 362, 3, {0, 314, 628}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    LosslessH264Encoder encoder;
    H264StreamConfig config;
    config.width = c.width;
    config.height = c.height;
    config.idrPeriod = 4;
    config.slices = c.slices;
    ASSERT_TRUE(encoder.Configure(config));
    NalCollector sink;
    std::vector<Frame> frames;
    for (int f = 0; f < 6; ++f) {
      frames.push_back(MovingPatternFrame(c.width, c.height, f));
      // Marks where this frame's units begin, so that SPS and PPS can be passed over and only its
      // own slices are looked at.
      const size_t before = sink.nals.size();
      ASSERT_TRUE(encoder.EncodeFrame(frames.back().data(), frames.back().size(), sink));
      std::vector<uint32_t> firstMbs;
      for (size_t i = before; i < sink.nals.size(); ++i) {
        if (sink.nals[i].type == kNalSlice || sink.nals[i].type == kNalIdrSlice)
          firstMbs.push_back(FirstMbInSlice(sink.nals[i].bytes));
      }
      EXPECT_EQ(firstMbs, c.firstMbs) << "frame " << f;
    }
    const std::string folder = TestFolder();
    ExpectDecodesTo(folder, sink.nals, frames);
    if (!HasFailure()) std::filesystem::remove_all(folder);
  }
}

// With B-pictures the units leave in another order than the frames came in. The coded order is
// read from nal_ref_idc, the displayed order from ffprobe, and the decoded pictures must match the
// frames in the order they were given.
TEST(LosslessH264Encoder, BPicturesGoOutInDecodingOrderAndDecodeInDisplayOrder) {
  constexpr int kWidth = 642, kHeight = 362;
  LosslessH264Encoder encoder;
  H264StreamConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.idrPeriod = 7;
  config.bFrames = 2;
  ASSERT_TRUE(encoder.Configure(config));
  NalCollector sink;
  std::vector<Frame> frames;
  // Frame 6 closes the group that the IDR at 7 would split; 15 and 16 are
  // held when the stream ends.
  for (int f = 0; f < 17; ++f) {
    frames.push_back(MovingPatternFrame(kWidth, kHeight, f));
    ASSERT_TRUE(encoder.EncodeFrame(frames.back().data(), frames.back().size(), sink, f));
  }
  // Without this the frames still held back would be missing from the stream, and the count of
  // decoded frames would fall short.
  ASSERT_TRUE(encoder.Flush(sink));

  // One digit per slice: 3 for IDR, 2 for P and 0 for B, since no other picture refers to a
  // B-picture here.
  std::string refIdcs;
  for (const CollectedNal& nal : sink.nals) {
    if (nal.type == kNalSlice || nal.type == kNalIdrSlice)
      refIdcs.push_back(static_cast<char>('0' + ((nal.bytes[4] >> 5) & 3)));
  }
  // Decoding order I0 P3 B1 B2 P6 B4 B5 I7 P10 B8 B9 P13 B11 B12 I14 P16 B15.
  EXPECT_EQ(refIdcs, "32002003200200320");
  const std::string folder = TestFolder();
  ExpectDecodesTo(folder, sink.nals, frames);
  // In display order each P-picture comes after its B-pictures: P6 directly before the IDR at 7,
  // and the shortened last group as B15 P16.
  EXPECT_EQ(PictureTypesWithFfprobe(folder + "/out.h264"), "IBBPBBPIBBPBBPIBP");
  // One picture of reordering is enough, as a B-picture waits for just one later picture to be
  // decoded before it.
  EXPECT_EQ(StreamEntryWithFfprobe(folder + "/out.h264", "has_b_frames"), "1");
  // The Baseline profile has no B slices, so the stream must announce Main.
  EXPECT_EQ(StreamEntryWithFfprobe(folder + "/out.h264", "profile"), "Main");
  if (!HasFailure()) std::filesystem::remove_all(folder);
}

}  // namespace
