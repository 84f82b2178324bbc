/*
 * Turns two SYSTEMTIME readings into a clamped count of milliseconds by way of FILETIME ticks.
 */
#include "channel/wait_clock.h"

#include <climits>

namespace {

int64_t Ticks(const FILETIME& t) {
  ULARGE_INTEGER value;
  value.LowPart = t.dwLowDateTime;
  value.HighPart = t.dwHighDateTime;
  return static_cast<int64_t>(value.QuadPart);
}

}  // namespace

int32_t ElapsedMilliseconds(const SYSTEMTIME& before, const SYSTEMTIME& after) {
  FILETIME from, to;
  if (!SystemTimeToFileTime(&before, &from) || !SystemTimeToFileTime(&after, &to)) return 0;
  // A tick is 100 ns, so 10000 make one millisecond: 250000 ticks give 25.
  int64_t milliseconds = (Ticks(to) - Ticks(from)) / 10000;
  if (milliseconds < 0) return 0;
  return milliseconds > INT32_MAX ? INT32_MAX : static_cast<int32_t>(milliseconds);
}
