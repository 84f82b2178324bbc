/*
 * Compares what the property settings functions compute from encoder parameters with expected
 * values written out by hand, so no window or filter is needed. The first tests take one function
 * each and probe the edges of its ranges. The later ones check the ordered list that
 * BuildPropertySettings makes from such values, and that the control table can be indexed by item
 * number.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "props/property_settings.h"

TEST(PropertySettings, GopChoice) {
  const struct {
    int32_t gop, index;
    bool offered;
  } rows[] = {{0, 0, true},  {12, 1, true},  {15, 2, true},   {50, 3, true},
              {60, 4, true}, {25, 0, false}, {-12, 0, false}, {1, 0, false}};
  // An unlisted size such as 25 gets index 0, the same as the listed size 0, so only
  // GopSizeOffered tells the two apart.
  for (const auto& r : rows) {
    EXPECT_EQ(SelectGopChoice(r.gop), r.index) << r.gop;
    EXPECT_EQ(GopSizeOffered(r.gop), r.offered) << r.gop;
  }
}

TEST(PropertySettings, AspectClass) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double aspect;
    int32_t cls;
  } rows[] = {
      {1920.0 / 1080, 3}, {1280.0 / 720, 3}, {640.0 / 480, 2}, {1.0, 1},    {1.77, 0}, {1.9, 0}, {1.33, 0},
      {1.5, 0},           {1.6, 0},          {1.8999, 3},      {1.3301, 2}, {0.0, 0},  {nan, 0}, {2.35, 0},
  };
  // Both ends of a range are excluded: 1.77 and 1.9 give 0, while 1920 / 1080 = 1.7778 and 1.8999
  // give 3. NaN fails every comparison and gives 0.
  for (const auto& r : rows) EXPECT_EQ(ClassifyAspect(r.aspect), r.cls) << r.aspect;
}

TEST(PropertySettings, BitRatePosition) {
  const struct {
    int32_t rate, position;
  } rows[] = {
      {8000000, 984}, {1000000, 109}, {136000, 1}, {135999, 0}, {128000, 0},
      {121000, 0},    {120000, -1},   {999, -16},  {0, -16},    {-8000, -17},
  };
  // The rows follow (rate / 1000 - 128) / 8 with integer division towards zero: 8000000 gives 7872
  // / 8 = 984, and 121000 gives -7 / 8 = 0. Low rates give negative positions; nothing clamps
  // them.
  for (const auto& r : rows) EXPECT_EQ(BitRatePosition(r.rate), r.position) << r.rate;
}

TEST(PropertySettings, ListOrderAndValues) {
  EncoderParams p{1920, 1080, 1, 25, 1, 1, 8000000, 1000000, 2, 12, 0};
  const std::vector<std::pair<int32_t, int32_t>> automatic = {
      {0, 11}, {4, 1},  {5, 2},  {6, 0},  {7, 3},  {8, 0},  {20, 0}, {9, 984}, {11, 109}, {12, 1},
      {14, 0}, {16, 1}, {17, 0}, {13, 0}, {15, 0}, {18, 0}, {10, 0}, {20, 0},  {19, 0}};
  for (int32_t manual : {0, 1}) {
    PropertySettingsList list = BuildPropertySettings(p, 1920.0 / 1080, manual);
    std::vector<std::pair<int32_t, int32_t>> got;
    for (int i = 0; i < list.count; ++i) got.emplace_back(list.settings[i].item, list.settings[i].value);
    auto expected = automatic;
    // Manual mode drops only the last entry, item 19, and keeps the order of the rest.
    if (manual) expected.pop_back();
    EXPECT_EQ(got, expected) << "manual " << manual;
  }
}

TEST(PropertySettings, BFramesAreSentUnchanged) {
  EncoderParams p{640, 480, 1, 25, 1, 1, 0, 0, 77, 0, 0};
  PropertySettingsList list = BuildPropertySettings(p, 4.0 / 3, 0);
  EXPECT_EQ(list.settings[2].item, 5);
  EXPECT_EQ(list.settings[2].value, 77);
  // Entry 4 is item 7, the aspect class: 4 / 3 = 1.3333 falls in class 2.
  EXPECT_EQ(list.settings[4].value, 2);
}

TEST(PropertySettings, ControlTableRowsAreNumberedByItem) {
  for (int i = 0; i < kPropertyControlCount; ++i) EXPECT_EQ(propertyControlTable[i].item, i);
  EXPECT_EQ(propertyControlTable[kOkItem].controlId, 1);
  EXPECT_EQ(propertyControlTable[kApplyItem].controlId, 0x3021);
}
