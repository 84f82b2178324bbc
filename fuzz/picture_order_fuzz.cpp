// Reads arbitrary bytes as an Annex B stream the way the picture order is
// taken from one: every unit's sets kept, each access unit's first slice
// counted, the pictures put in output order. Aborts unless every picture is
// placed exactly once and the output positions run without a gap; the
// sanitizers catch what the arithmetic of corrupt fields would break.
//
// Input: one byte of reorder delay (0..16), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/nal_types.h"
#include "common/h264/picture_order.h"
#include "common/h264/start_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  h264::DisplayOrder display(data[0] % 17);
  const uint8_t* stream = data + 1;
  h264::ParameterSetTable sets;
  h264::PictureOrderCounter counter;
  std::vector<h264::DisplayOrder::Placed> placed;
  for (const h264::ByteSpan& au : h264::CutAccessUnits(stream, size - 1)) {
    h264::NalUnitReader reader(stream + au.begin, au.end - au.begin);
    for (h264::NalUnitSpan nal; reader.Next(nal);) {
      const uint8_t* unit = stream + au.begin + nal.header;
      size_t unitSize = nal.end - nal.header;
      sets.Take(unit, unitSize);
      if (h264::RoleOfType(h264::NalTypeOf(unit[0])) != h264::NalRole::Slice) continue;
      h264::SliceHeader slice = h264::ParseSliceHeader(unit, unitSize, sets);
      const h264::PictureFields* picture = sets.Picture(slice.ppsId);
      if (picture == nullptr) break;
      display.Take(counter.Next(slice, *sets.SequenceOf(*picture)), placed);
      break;
    }
  }
  display.Flush(placed);
  std::vector<bool> seen(display.decoded(), false);
  if (placed.size() != seen.size()) std::abort();
  for (size_t i = 0; i < placed.size(); ++i) {
    if (placed[i].displayIndex != i || placed[i].decodeIndex >= seen.size() || seen[placed[i].decodeIndex]) {
      std::abort();
    }
    seen[placed[i].decodeIndex] = true;
  }
  return 0;
}
