/*
 * Turns access units into the facts a muxer needs, in two stages. AccessUnitReader::Read sums up
 * one unit's slices; its parameter sets and picture order counter live on between calls, so units
 * must come in decoding order. FrameTimeline queues each result in pending_, lets DisplayOrder
 * number it in output order, and takes the input time of that number as its pts. Next hands out
 * from the front only, once the place and the times it needs are there.
 */
#include "common/h264/frame_facts.h"

#include "common/h264/nal_types.h"
#include "common/h264/slice_header.h"
#include "common/h264/start_codes.h"

namespace h264 {

namespace {

PictureType TypeOfSlice(uint32_t sliceType) {
  switch (sliceType % 5) {
    case 1:
      return PictureType::B;
    case 0:
    case 3:
      return PictureType::P;
    default:
      return PictureType::I;
  }
}

// B outranks P, which outranks I: the picture's type is its most
// predicted slice's.
PictureType Combine(PictureType a, PictureType b) { return static_cast<uint8_t>(a) > static_cast<uint8_t>(b) ? a : b; }

}  // namespace

UnitFacts AccessUnitReader::Read(const uint8_t* bytes, size_t size) {
  UnitFacts facts;
  bool counted = false;
  NalUnitReader reader(bytes, size);
  for (NalUnitSpan nal; reader.Next(nal);) {
    const uint8_t* unit = bytes + nal.header;
    const size_t unitSize = nal.end - nal.header;
    if (unitSize == 0) continue;
    const int type = NalTypeOf(unit[0]);
    // Sets are stored before the slices behind them are parsed, because ParseSliceHeader works
    // from sets_.
    if (type == kNalSps || type == kNalPps) {
      sets_.Take(unit, unitSize);
      facts.hasSets = true;
      continue;
    }
    if (RoleOfType(type) != NalRole::Slice) continue;
    const SliceHeader slice = ParseSliceHeader(unit, unitSize, sets_);
    if (!slice.valid) continue;
    facts.picture = true;
    facts.idr = facts.idr || slice.idr;
    facts.reference = facts.reference || slice.nalRefIdc != 0;
    facts.type = Combine(facts.type, TypeOfSlice(slice.sliceType));
    const PictureFields* picture = sets_.Picture(slice.ppsId);
    // Next moves the counter's state, so only the first slice with known sets and a read layout
    // may call it; further slices add to the flags and the type alone.
    if (counted || picture == nullptr || !slice.layout) continue;
    const SequenceFields& sequence = *sets_.SequenceOf(*picture);
    facts.order = counter_.Next(slice, sequence);
    facts.reorderDelay = ReorderDelayOf(sequence);
    counted = true;
  }
  // A unit whose order cannot be read still codes one input picture: it
  // takes the place after the last one.
  if (!counted) facts.order = counter_.Next(SliceHeader{}, SequenceFields{});
  return facts;
}

FrameTimeline::FrameTimeline(int reorder, int64_t frameDuration)
    : reorder_(reorder < 0 ? 0 : reorder), frameDuration_(frameDuration), display_(reorder_) {}

void FrameTimeline::TakeInput(int64_t hostTime) { inputTimes_.push_back(hostTime); }

void FrameTimeline::TakeUnit(const UnitFacts& unit) {
  Pending p;
  p.facts.decodeIndex = firstPending_ + pending_.size();
  p.facts.flags = (unit.idr ? kFrameKey : 0) | (unit.hasSets ? kFrameHeader : 0) |
                  (unit.picture && !unit.reference ? kFrameDisposable : 0);
  p.facts.type = unit.type;
  p.facts.poc = unit.order.poc;
  p.facts.duration = frameDuration_;
  // The entry goes in before display_.Take: with a reorder of 0, Take places this very unit and
  // Place looks it up in pending_.
  pending_.push_back(p);
  placed_.clear();
  display_.Take(unit.order, placed_);
  Place(placed_);
}

void FrameTimeline::End() {
  placed_.clear();
  display_.Flush(placed_);
  Place(placed_);
}

void FrameTimeline::Place(const std::vector<DisplayOrder::Placed>& placed) {
  for (const DisplayOrder::Placed& p : placed) {
    // A unit stays in pending_ until it is placed, so its index is not below firstPending_ and the
    // subtraction cannot wrap.
    Pending& entry = pending_[static_cast<size_t>(p.decodeIndex - firstPending_)];
    entry.facts.inputIndex = p.displayIndex;
    entry.placed = true;
  }
}

// With a reorder of 2, a duration of 40 and a first input at 1000, units 0, 1 and 2 get 920, 960
// and 1000.
int64_t FrameTimeline::DecodeTime(uint64_t k) const {
  const uint64_t delay = static_cast<uint64_t>(reorder_);
  if (k >= delay) return InputTime(k - delay);
  return InputTime(0) - static_cast<int64_t>(delay - k) * frameDuration_;
}

bool FrameTimeline::Next(FrameFacts& facts) {
  if (pending_.empty() || !pending_.front().placed) return false;
  Pending& front = pending_.front();
  const uint64_t k = front.facts.decodeIndex;
  // The input DecodeTime will read for this unit; without it the dts could not be given.
  const uint64_t earliest = k >= static_cast<uint64_t>(reorder_) ? k - static_cast<uint64_t>(reorder_) : 0;
  if (!HasInput(front.facts.inputIndex) || !HasInput(earliest)) return false;
  front.facts.pts = InputTime(front.facts.inputIndex);
  front.facts.dts = DecodeTime(k);
  facts = front.facts;
  pending_.pop_front();
  ++firstPending_;
  // The bumping places the k-th unit at k - reorder or later, so later units
  // need no input before that; while one of them counts its decode time
  // back from the first input, keep = 0 keeps it.
  const uint64_t keep = firstPending_ >= static_cast<uint64_t>(reorder_) ? firstPending_ - reorder_ : 0;
  while (inputBase_ < keep && !inputTimes_.empty()) {
    inputTimes_.pop_front();
    ++inputBase_;
  }
  return true;
}

}  // namespace h264
