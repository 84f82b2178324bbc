// Reads arbitrary bytes as an Annex B stream the way frame facts are taken
// from one: every access unit read in decoding order, each given an input
// picture, its facts collected as they become known. Aborts unless every
// unit comes out once, in decoding order, each input picture is coded by
// exactly one unit, decode times increase and none comes after its
// presentation time; the sanitizers catch what the arithmetic of corrupt
// fields would break.
//
// Input: one byte of reorder delay (0..16), then the stream.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/frame_facts.h"

namespace {

struct Checked {
  std::vector<bool> inputSeen;
  uint64_t delivered = 0;
  int64_t lastDts = INT64_MIN;

  void Take(const h264::FrameFacts& f) {
    if (f.decodeIndex != delivered || f.inputIndex >= inputSeen.size() || inputSeen[f.inputIndex]) std::abort();
    if (f.dts <= lastDts || f.dts > f.pts) std::abort();
    inputSeen[f.inputIndex] = true;
    lastDts = f.dts;
    ++delivered;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t* stream = data + 1;
  std::vector<h264::ByteSpan> units = h264::CutAccessUnits(stream, size - 1);
  h264::AccessUnitReader reader;
  h264::FrameTimeline timeline(data[0] % 17, 40);
  Checked checked;
  checked.inputSeen.assign(units.size(), false);
  h264::FrameFacts facts;
  for (size_t i = 0; i < units.size(); ++i) {
    timeline.TakeInput(static_cast<int64_t>(i) * 40);
    timeline.TakeUnit(reader.Read(stream + units[i].begin, units[i].end - units[i].begin));
    while (timeline.Next(facts)) checked.Take(facts);
  }
  timeline.End();
  while (timeline.Next(facts)) checked.Take(facts);
  if (checked.delivered != units.size() || timeline.pending() != 0) std::abort();
  return 0;
}
