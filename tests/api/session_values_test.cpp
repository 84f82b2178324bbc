/*
 * Checks the frame size, frame duration and display aspect worked out from a host's encoder
 * settings. Ordinary settings go through a session's record, which must also keep the settings
 * unchanged; extreme ones go straight to the computation, whose result is returned by value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "api/session.h"
#include "api/session_values.h"

namespace {
// The pixel aspect comes denominator first: 11, 12 means 12/11.
struct Case {
  int32_t w, h, tbNum, tbDen, sarDen, sarNum;
  int64_t frameSize, frameDuration;
  double aspect;
};
// Durations are cut to whole microseconds, then multiplied by ten: 1001/30000 s gives 33366, so
// 333660. An odd pixel count rounds down: 2076601 * 3 / 2 gives 3114901.
const Case kCases[] = {
    {1920, 1080, 1, 25, 1, 1, 3110400, 400000, 1920.0 / 1080.0},
    {1920, 1080, 1001, 30000, 1, 1, 3110400, 333660, 1920.0 / 1080.0},
    {1920, 1080, 1, 30, 1, 1, 3110400, 333330, 1920.0 / 1080.0},
    {1921, 1081, 1, 25, 1, 1, 3114901, 400000, 1921.0 / 1081.0},
    {720, 576, 1, 25, 1, 0, 622080, 400000, 0.0},
    {720, 576, 1, 25, 11, 12, 622080, 400000, 12.0 / 11.0 * 720 / 576},
};
}  // namespace

TEST(DeriveSessionValues, TableOfSettings) {
  for (const Case& c : kCases) {
    EncoderParams p{c.w, c.h, c.tbNum, c.tbDen, c.sarDen, c.sarNum, 8000000, 0, 0, 12, 0x00400000};
    Session session;
    DeriveSessionValues(session.record, &p);
    const EncoderSession& record = session.record;
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.tbNum << "/" << c.tbDen);
    EXPECT_EQ(record.frameSize, c.frameSize);
    EXPECT_EQ(record.frameDuration, c.frameDuration);
    EXPECT_DOUBLE_EQ(record.displayAspect, c.aspect);
    EXPECT_EQ(0, memcmp(&record.params, &p, sizeof p));
  }
}

// 65536 * 65536 is 2^32, which would wrap to 0 in 32 bits.
TEST(DeriveSessionValues, WidensBeforeMultiplying) {
  EncoderParams p{65536, 65536, 1, 25, 1, 1, 0, 0, 0, 0, 0};
  EXPECT_EQ(ComputeSessionValues(p).frameSize, 6442450944LL);
}

// 2^62 * 3 / 2 still fits in 64 signed bits, though 2^62 * 3 does not.
TEST(DeriveSessionValues, TheLargestSizesDoNotOverflow) {
  const struct {
    int32_t w, h;
    int64_t frameSize;
  } cases[] = {
      {INT32_MAX, INT32_MAX, 6917529021198630913LL},  // (2^31 - 1)^2 * 3 / 2: n * 3 alone overflows
      {INT32_MIN, INT32_MIN, 6917529027641081856LL},  // 2^62 * 3 / 2
      {INT32_MIN, INT32_MAX, -6917529024419856384LL},
      {-3, 1, -4},  // truncated toward zero, like the plain formula
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h);
    EncoderParams p{c.w, c.h, 1, 25, 1, 1, 0, 0, 0, 0, 0};
    EXPECT_EQ(ComputeSessionValues(p).frameSize, c.frameSize);
  }
}

// 0/0 gives NaN, which equals nothing, itself included, hence isnan.
TEST(DeriveSessionValues, UnknownPixelAspectIsNotANumber) {
  EncoderParams p{640, 480, 1, 25, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(std::isnan(ComputeSessionValues(p).displayAspect));
}
