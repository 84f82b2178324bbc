#include "encoder/h264/h264_level.h"

#include <iterator>

namespace {

struct H264Level {
  int levelIdc;       // level_idc: 10 for 1, 11 for 1.1, ... 51 for 5.1
  int64_t maxMbps;    // MaxMBPS, macroblocks per second
  int64_t maxFs;      // MaxFS, macroblocks per frame
  int64_t maxDpbMbs;  // MaxDpbMbs, macroblocks in the decoded picture buffer
};

// Table A-1 without level 1b (never chosen: 1.1 holds what 1b holds).
constexpr H264Level kLevels[] = {
    {10, 1485, 99, 396},       {11, 3000, 396, 900},        {12, 6000, 396, 2376},       {13, 11880, 396, 2376},
    {20, 11880, 396, 2376},    {21, 19800, 792, 4752},      {22, 20250, 1620, 8100},     {30, 40500, 1620, 8100},
    {31, 108000, 3600, 18000}, {32, 216000, 5120, 20480},   {40, 245760, 8192, 32768},   {41, 245760, 8192, 32768},
    {42, 522240, 8704, 34816}, {50, 589824, 22080, 110400}, {51, 983040, 36864, 184320},
};

bool FrameFits(const H264Level& level, int64_t w, int64_t h, int64_t dpbFrames) {
  const int64_t frameMbs = w * h;
  // Neither dimension may exceed sqrt(8 * MaxFS).
  const int64_t maxSide2 = 8 * level.maxFs;
  return frameMbs <= level.maxFs && w * w <= maxSide2 && h * h <= maxSide2 && frameMbs * dpbFrames <= level.maxDpbMbs;
}

bool RateFits(const H264Level& level, uint64_t frameMbs, uint64_t rateNum, uint64_t rateDen) {
  if (rateNum == 0 || rateDen == 0) return true;
  // Both sides stay far below 2^64 for 32-bit rate terms.
  return frameMbs * rateNum <= static_cast<uint64_t>(level.maxMbps) * rateDen;
}

}  // namespace

bool FitsHighestLevel(int widthInMbs, int heightInMbs) {
  return widthInMbs > 0 && heightInMbs > 0 && FrameFits(kLevels[std::size(kLevels) - 1], widthInMbs, heightInMbs, 1);
}

int ChooseLevelIdc(int widthInMbs, int heightInMbs, uint64_t rateNum, uint64_t rateDen, int dpbFrames) {
  if (!FitsHighestLevel(widthInMbs, heightInMbs)) return 0;
  const uint64_t frameMbs = static_cast<uint64_t>(widthInMbs) * static_cast<uint64_t>(heightInMbs);
  for (const H264Level& level : kLevels) {
    if (FrameFits(level, widthInMbs, heightInMbs, dpbFrames) && RateFits(level, frameMbs, rateNum, rateDen))
      return level.levelIdc;
  }
  return kLevels[std::size(kLevels) - 1].levelIdc;
}
