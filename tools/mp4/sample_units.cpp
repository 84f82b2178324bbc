/*
 * Finds the byte ranges to copy from an access unit and adds up the sample they make.
 */
#include "tools/mp4/sample_units.h"

#include "common/h264/start_codes.h"

namespace mp4 {

bool FindSampleUnits(const uint8_t* annexB, size_t size, std::vector<UnitBytes>& units) {
  units.clear();
  h264::NalUnitReader reader(annexB, size);
  h264::NalUnitSpan unit;
  if (!reader.Next(unit)) return false;
  for (size_t i = 0; i < unit.begin; ++i) {
    if (annexB[i] != 0) return false;
  }
  do {
    const size_t end = h264::UnitPayloadEnd(annexB, unit);
    // A start code with nothing behind it gives no unit; if all are like that, the result is
    // false.
    if (end > unit.header) units.push_back(UnitBytes{unit.header, end});
  } while (reader.Next(unit));
  return !units.empty();
}

uint64_t SampleSize(const std::vector<UnitBytes>& units) {
  uint64_t size = 0;
  // Units of 10 and 20 bytes make 38.
  for (const UnitBytes& unit : units) size += kUnitLengthBytes + (unit.end - unit.begin);
  return size;
}

}  // namespace mp4
