// Level choice and VUI values of the stream's parameter sets.
#include "encoder/h264/h264_level.h"
#include "encoder/h264/lossless_h264_encoder.h"
#include "encoder/h264/vui_values.h"

#include <gtest/gtest.h>

namespace {

struct LevelCase {
  int width;
  int height;
  uint64_t rateNum;  // frames per second rateNum / rateDen
  uint64_t rateDen;
  int levelIdc;
};

TEST(H264Level, SmallestLevelThatHoldsSizeAndRate) {
  const LevelCase cases[] = {
      {176, 144, 15, 1, 10},  // QCIF: 99 MBs, 1485 MB/s
      {176, 144, 30, 1, 11},
      {352, 288, 25, 1, 13},  // CIF: 9900 MB/s
      {720, 576, 25, 1, 30},  // 1620 MBs, 40500 MB/s
      {720, 576, 50, 1, 31},
      {1280, 720, 30, 1, 31},  // 3600 MBs, exactly 108000 MB/s
      {1280, 720, 60000, 1001, 32},
      {1920, 1080, 25, 1, 40},
      {1920, 1080, 30, 1, 40},  // 244800 of 245760 MB/s
      {1920, 1080, 60, 1, 42},
      {1920, 1080, 0, 0, 40},   // rate unknown: size alone
      {642, 362, 0, 0, 22},     // 41 x 23 MBs
      {4096, 2304, 25, 1, 51},  // exactly MaxFS of 5.1
      {4096, 2304, 60, 1, 51},  // too fast for any level: capped
      {8688, 64, 0, 0, 51},     // 543 MBs wide, the widest 5.1 allows
      {2, 2, 0, 0, 10},
  };
  for (const LevelCase& c : cases) {
    EXPECT_EQ(ChooseLevelIdc((c.width + 15) / 16, (c.height + 15) / 16, c.rateNum, c.rateDen), c.levelIdc)
        << c.width << "x" << c.height << " @" << c.rateNum << "/" << c.rateDen;
  }
}

TEST(H264Level, FramesBeyondLevel51AreRefused) {
  EXPECT_EQ(ChooseLevelIdc(256, 145, 0, 0), 0);  // 37120 MBs
  EXPECT_EQ(ChooseLevelIdc(544, 1, 0, 0), 0);    // wider than sqrt(8 * 36864)
  EXPECT_EQ(ChooseLevelIdc(1, 544, 0, 0), 0);
  EXPECT_EQ(ChooseLevelIdc(0, 10, 0, 0), 0);
}

TEST(LosslessH264Encoder, SupportsEvenSizesWithinLevel51) {
  EXPECT_TRUE(LosslessH264Encoder::SupportsSize(1920, 1080));
  EXPECT_TRUE(LosslessH264Encoder::SupportsSize(642, 362));
  EXPECT_TRUE(LosslessH264Encoder::SupportsSize(2, 2));
  EXPECT_TRUE(LosslessH264Encoder::SupportsSize(4096, 2304));
  EXPECT_FALSE(LosslessH264Encoder::SupportsSize(1921, 1080));
  EXPECT_FALSE(LosslessH264Encoder::SupportsSize(1920, 1081));
  EXPECT_FALSE(LosslessH264Encoder::SupportsSize(0, 1080));
  EXPECT_FALSE(LosslessH264Encoder::SupportsSize(-16, 16));
  EXPECT_FALSE(LosslessH264Encoder::SupportsSize(4096, 2320));
  EXPECT_FALSE(LosslessH264Encoder::SupportsSize(8704, 16));
}

struct TimingCase {
  int64_t duration;
  uint32_t numUnitsInTick;
  uint32_t timeScale;
};

TEST(VuiValues, TimingSnapsToCommonRates) {
  const TimingCase cases[] = {
      {400000, 1, 50},  // 25
      {333333, 1, 60},  // 30, rounded to 100 ns
      {333330, 1, 60},  // 30, truncated to microseconds
      {333334, 1, 60},
      {333667, 1001, 60000},  // 29.97
      {333660, 1001, 60000},
      {417083, 1001, 48000},         // 23.976
      {416667, 1, 48},               // 24
      {166833, 1001, 120000},        // 59.94
      {200000, 1, 100},              // 50
      {150000, 3, 400},              // 66.66...: exactly 10^7 / duration
      {20000000, 1, 1},              // one frame every 2 s
      {10000000LL * 5000, 2500, 1},  // beyond the common-rate search
  };
  for (const TimingCase& c : cases) {
    const VuiTiming t = DeriveVuiTiming(c.duration);
    EXPECT_TRUE(t.present) << c.duration;
    EXPECT_EQ(t.numUnitsInTick, c.numUnitsInTick) << c.duration;
    EXPECT_EQ(t.timeScale, c.timeScale) << c.duration;
  }
  EXPECT_FALSE(DeriveVuiTiming(0).present);
  EXPECT_FALSE(DeriveVuiTiming(-400000).present);
  EXPECT_FALSE(DeriveVuiTiming(INT64_MAX).present);  // more ticks than 32 bits hold
}

struct AspectCase {
  int num;
  int den;
  int idc;
  uint32_t sarWidth;
  uint32_t sarHeight;
};

TEST(VuiValues, AspectUsesPredefinedIndicesOrExtendedSar) {
  const AspectCase cases[] = {
      {1, 1, 1, 0, 0},         {4, 3, 14, 0, 0},           {8, 6, 14, 0, 0},
      {12, 11, 2, 0, 0},       {160, 99, 13, 0, 0},        {2, 1, 16, 0, 0},
      {59, 54, 255, 59, 54},   {100000, 3, 255, 33333, 1},  // nearest ratio with 16-bit terms
      {65536, 65537, 1, 0, 0},                              // ~1:1
      {0, 1, 0, 0, 0},                                      // unknown
      {1, 0, 0, 0, 0},         {1, 1000000, 0, 0, 0},       // no 16-bit ratio comes near: left out
  };
  for (const AspectCase& c : cases) {
    const VuiAspect a = DeriveVuiAspect(c.num, c.den);
    EXPECT_EQ(a.aspectRatioIdc, c.idc) << c.num << ":" << c.den;
    EXPECT_EQ(a.sarWidth, c.sarWidth) << c.num << ":" << c.den;
    EXPECT_EQ(a.sarHeight, c.sarHeight) << c.num << ":" << c.den;
  }
}

}  // namespace
