#include "encoder/h264/vui_values.h"

#include <cstdlib>
#include <numeric>

namespace {

constexpr int64_t k100nsPerSecond = 10000000;
constexpr uint64_t kMaxSarTerm = 0xFFFF;

// Table E-1: aspect_ratio_idc 1..16.
constexpr uint32_t kPredefinedSar[][2] = {
    {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},  {24, 11}, {20, 11}, {32, 11},
    {80, 33}, {18, 11}, {15, 11}, {64, 33}, {160, 99}, {4, 3},   {3, 2},   {2, 1},
};

// Last continued-fraction convergent of num/den whose terms both fit `limit`.
void BestRatio(uint64_t num, uint64_t den, uint64_t limit, uint64_t& outNum, uint64_t& outDen) {
  uint64_t p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  while (den != 0) {
    const uint64_t a = num / den;
    const uint64_t p2 = a * p1 + p0;
    const uint64_t q2 = a * q1 + q0;
    if (p2 > limit || q2 > limit) break;
    p0 = p1;
    q0 = q1;
    p1 = p2;
    q1 = q2;
    const uint64_t rest = num - a * den;
    num = den;
    den = rest;
  }
  outNum = p1;
  outDen = q1;
}

bool TryRate(int64_t duration, int64_t ticks, int64_t multipleOf, VuiTiming& timing) {
  // Frames per second N / ticks, N rounded to a multiple of multipleOf.
  const int64_t scaled = k100nsPerSecond * ticks;
  const int64_t step = duration * multipleOf;
  const int64_t n = (scaled + step / 2) / step * multipleOf;
  if (n <= 0 || 2 * n > 0xFFFFFFFFll) return false;
  // The rate's exact duration is scaled / n; accept it within 10 units.
  if (std::llabs(scaled - n * duration) >= 10 * n) return false;
  timing.present = true;
  timing.numUnitsInTick = static_cast<uint32_t>(ticks);
  timing.timeScale = static_cast<uint32_t>(2 * n);
  return true;
}

}  // namespace

VuiAspect DeriveVuiAspect(int sarNum, int sarDen) {
  VuiAspect aspect;
  if (sarNum <= 0 || sarDen <= 0) return aspect;
  uint64_t num = static_cast<uint64_t>(sarNum);
  uint64_t den = static_cast<uint64_t>(sarDen);
  const uint64_t g = std::gcd(num, den);
  num /= g;
  den /= g;
  if (num > kMaxSarTerm || den > kMaxSarTerm) BestRatio(num, den, kMaxSarTerm, num, den);
  if (num == 0 || den == 0) return aspect;
  for (int i = 0; i < 16; ++i) {
    if (kPredefinedSar[i][0] == num && kPredefinedSar[i][1] == den) {
      aspect.aspectRatioIdc = i + 1;
      return aspect;
    }
  }
  aspect.aspectRatioIdc = 255;
  aspect.sarWidth = static_cast<uint32_t>(num);
  aspect.sarHeight = static_cast<uint32_t>(den);
  return aspect;
}

VuiTiming DeriveVuiTiming(int64_t frameDuration100ns) {
  VuiTiming timing;
  if (frameDuration100ns <= 0) return timing;
  // Longer than 1001 s per frame can be no such rate (and keeps the
  // products below in range).
  if (frameDuration100ns <= k100nsPerSecond * 1001 &&
      (TryRate(frameDuration100ns, 1, 1, timing) || TryRate(frameDuration100ns, 1001, 1000, timing)))
    return timing;
  // Exactly 10^7 / duration frames per second: time_scale 2 * 10^7, reduced.
  const int64_t g = std::gcd(2 * k100nsPerSecond, frameDuration100ns);
  const int64_t units = frameDuration100ns / g;
  if (units > 0xFFFFFFFFll) return timing;
  timing.present = true;
  timing.numUnitsInTick = static_cast<uint32_t>(units);
  timing.timeScale = static_cast<uint32_t>(2 * k100nsPerSecond / g);
  return timing;
}
