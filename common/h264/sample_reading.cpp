/*
 * Classifies a sample by the first start code near its beginning; the search only reports a code
 * with a byte after it, so the header read stays in range.
 */
#include "common/h264/sample_reading.h"

#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"

namespace h264 {

SampleReading ReadSample(const uint8_t* bytes, size_t size) {
  size_t at = StartCodeInWindow(bytes, size, kStartCodeWindow);
  if (at == size) return SampleReading{SampleKind::Continuation, size};
  size_t header = at + 3;
  bool slice = RoleOfType(NalTypeOf(bytes[header])) == NalRole::Slice;
  return SampleReading{slice ? SampleKind::WholeSlice : SampleKind::Units, header};
}

}  // namespace h264
