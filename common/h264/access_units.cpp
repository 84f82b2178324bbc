/*
 * Assigns each NAL unit of an H.264 stream to an access unit as it arrives. Take first updates the
 * known parameter sets and the latest slice header, then answers with a Placement that depends on
 * whether a picture has begun and whether units are held. CutAccessUnits feeds a whole stream
 * through it and turns the answers into byte spans.
 */
#include "common/h264/access_units.h"

#include "common/h264/start_codes.h"

namespace h264 {

Placement AccessUnitCutter::Begin(bool picture) {
  Placement placement = holding_ ? Placement::BeginsAtHeld : Placement::Begins;
  started_ = true;
  picture_ = picture;
  holding_ = false;
  return placement;
}

Placement AccessUnitCutter::Take(const uint8_t* unit, size_t size) {
  NalRole role = RoleOfType(NalTypeOf(unit[0]));
  if (role == NalRole::ParameterSet) sets_.Take(unit, size);
  // Copied before the new header overwrites it, since finding a new picture needs both.
  SliceHeader previous = lastSlice_;
  if (role == NalRole::Slice) lastSlice_ = ParseSliceHeader(unit, size, sets_);
  if (!started_) return Begin(role == NalRole::Slice || role == NalRole::PictureData);
  switch (role) {
    case NalRole::Delimiter:
      if (!holding_) return Begin(false);
      holding_ = false;
      Begin(false);
      return Placement::BeginsAfterHeld;
    case NalRole::ParameterSet:
    case NalRole::Opening:
      // Before the first slice these units can only belong to the access unit already begun, so
      // nothing is held.
      if (!picture_) return Placement::Continues;
      holding_ = true;
      return Placement::Holds;
    case NalRole::Slice:
      if (picture_ && BeginsNewPicture(previous, lastSlice_)) return Begin(true);
      break;
    case NalRole::PictureData:
      break;
    case NalRole::Trailing:
      return holding_ ? Placement::Holds : Placement::Continues;
  }
  // More data of the same picture also settles the held units: they lie inside this access unit.
  picture_ = true;
  holding_ = false;
  return Placement::Continues;
}

Placement AccessUnitCutter::TakeUnreadable() {
  if (!started_) return Begin(true);
  return holding_ ? Placement::Holds : Placement::Continues;
}

bool AccessUnitCutter::End() {
  bool held = holding_;
  holding_ = false;
  return held;
}

// sets_ is left alone, so slices after the restart can still be parsed.
void AccessUnitCutter::Restart() {
  started_ = false;
  picture_ = false;
  holding_ = false;
  lastSlice_ = SliceHeader();
}

std::vector<ByteSpan> CutAccessUnits(const uint8_t* bytes, size_t size) {
  std::vector<ByteSpan> units;
  AccessUnitCutter cutter;
  size_t firstHeld = 0;
  for (const NalUnitSpan& nal : SplitNalUnits(bytes, size)) {
    bool wasHolding = cutter.holding();
    switch (cutter.Take(bytes + nal.header, nal.end - nal.header)) {
      case Placement::Begins:
      case Placement::BeginsAfterHeld:
        if (!units.empty()) units.back().end = nal.begin;
        // The end is provisional and is cut back when the next access unit begins; the last one
        // keeps size, held units included.
        units.push_back(ByteSpan{nal.begin, size});
        break;
      // For a slice at 0, an SEI at 100 and a new picture's slice at 120 in 200 bytes, the spans
      // become [0, 100) and [100, 200).
      case Placement::BeginsAtHeld:
        units.back().end = firstHeld;
        units.push_back(ByteSpan{firstHeld, size});
        break;
      case Placement::Holds:
        if (!wasHolding) firstHeld = nal.begin;
        break;
      case Placement::Continues:
        break;
    }
  }
  return units;
}

}  // namespace h264
