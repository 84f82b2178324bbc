#include "common/h264/sample_reading.h"

#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"

namespace h264 {

namespace {

// Annex B lets any number of zero bytes precede a start code: a sample of
// zeros up to a 01 with a byte after it begins at that start code.
size_t StartCodeAfterZeros(const uint8_t* bytes, size_t size) {
  size_t zeros = 0;
  while (zeros < size && bytes[zeros] == 0) ++zeros;
  return zeros >= 2 && zeros + 1 < size && bytes[zeros] == 1 ? zeros - 2 : size;
}

}  // namespace

SampleReading ReadSample(const uint8_t* bytes, size_t size) {
  size_t at = StartCodeInWindow(bytes, size, kStartCodeWindow);
  if (at == size) at = StartCodeAfterZeros(bytes, size);
  if (at == size) return SampleReading{SampleKind::Continuation, size};
  size_t header = at + 3;
  bool slice = RoleOfType(NalTypeOf(bytes[header])) == NalRole::Slice;
  return SampleReading{slice ? SampleKind::WholeSlice : SampleKind::Units, header};
}

}  // namespace h264
