#include "tools/norvdiag/core/library_view.h"

#include "common/h264/access_units.h"
#include "common/h264/sample_reading.h"

namespace norvdiag {

namespace {

class FrameMarker {
 public:
  explicit FrameMarker(LibraryReading& reading) : reading_(reading) {}

  // The unit's placement, for a unit the library sees; `unit` may be none
  // (units.size()) for bytes of no unit.
  void Place(h264::Placement placement, size_t unit) {
    switch (placement) {
      case h264::Placement::Begins:
      case h264::Placement::BeginsAfterHeld:
        Mark(unit);
        break;
      case h264::Placement::BeginsAtHeld:
        Mark(firstHeld_);
        break;
      case h264::Placement::Holds:
        if (!holding_) firstHeld_ = unit;
        break;
      case h264::Placement::Continues:
        break;
    }
    holding_ = placement == h264::Placement::Holds;
  }

 private:
  void Mark(size_t unit) {
    ++reading_.frames;
    if (unit < reading_.beginsFrame.size()) reading_.beginsFrame[unit] = true;
  }

  LibraryReading& reading_;
  bool holding_ = false;
  size_t firstHeld_ = 0;
};

}  // namespace

LibraryReading ReadAsTheLibrary(const std::vector<uint8_t>& stream, const std::vector<SampleSpan>& samples,
                                const std::vector<h264::NalUnitSpan>& units, const std::vector<size_t>& unitSample) {
  LibraryReading reading;
  reading.beginsFrame.assign(units.size(), false);
  reading.hidden.assign(units.size(), false);
  h264::AccessUnitCutter cutter;
  FrameMarker marker(reading);
  size_t next = 0;  // the first unit whose header lies in the current sample or later
  for (size_t s = 0; s < samples.size(); ++s) {
    const uint8_t* bytes = stream.data() + samples[s].begin;
    const size_t size = samples[s].end - samples[s].begin;
    size_t first = next;
    while (next < units.size() && unitSample[next] == s) ++next;
    if (size == 0) continue;
    h264::SampleReading sample = h264::ReadSample(bytes, size);
    if (sample.kind == h264::SampleKind::Continuation) {
      ++reading.samplesWithoutStartCode;
      for (size_t u = first; u < next; ++u) reading.hidden[u] = true;
      h264::Placement placement = cutter.TakeUnreadable();
      if (placement == h264::Placement::Begins) reading.leadingSampleWithoutStartCode = true;
      marker.Place(placement, units.size());
      continue;
    }
    // Each unit as far as this sample holds it; a slice taken whole reaches
    // to the sample's end, hiding the units behind it.
    for (size_t u = first; u < next; ++u) {
      const size_t header = units[u].header - samples[s].begin;
      size_t end = units[u].end < samples[s].end ? units[u].end - samples[s].begin : size;
      if (sample.kind == h264::SampleKind::WholeSlice) {
        if (u > first) {
          reading.hidden[u] = true;
          continue;
        }
        end = size;
      }
      marker.Place(cutter.Take(bytes + header, end - header), u);
    }
  }
  return reading;
}

}  // namespace norvdiag
