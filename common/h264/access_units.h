// Access units by H.264's rules (7.4.1.2.3): a delimiter always begins one;
// an SPS, PPS, SEI or a unit of types 13 to 18 begins one only when it
// follows the last slice of a picture, which is known once the next slice
// shows a new picture (7.4.1.2.4), so such units are held until then; a
// prefix unit thus goes with the slice after it. A delimiter is the first
// unit of its access unit, so the units held when one comes stay with the
// picture before. Further slices of a picture, its other coded data, and
// unspecified or reserved types (0, 22-31) never begin one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/slice_header.h"

namespace h264 {

// Where one unit goes, given the access unit being assembled and the units
// held since its last slice.
enum class Placement {
  Begins,           // the unit begins a new access unit; nothing was held
  BeginsAtHeld,     // a new access unit begins at the first held unit; they and this unit form it
  BeginsAfterHeld,  // the held units belong to the access unit being assembled; this unit begins the next
  Continues,        // the unit, and any held units before it, belong to the access unit being assembled
  Holds,            // not known yet: the unit joins the held ones
};

// The rule one unit at a time, for a caller that receives the stream in
// pieces and keeps the bytes itself.
class AccessUnitCutter {
 public:
  // A unit from its NAL header byte on; size >= 1. A slice may be cut short
  // after its header fields.
  Placement Take(const uint8_t* unit, size_t size);
  // Bytes of no unit the caller could read: at the start of the stream they
  // count as a picture of their own; later they go where the unit before them went.
  Placement TakeUnreadable();
  // The end of the stream: the held units belong to the last access unit.
  // True when there were any.
  bool End();
  // A stream begun afresh with the sets already known, as after a restart of
  // the encoder.
  void Restart();

  bool holding() const { return holding_; }
  // The access unit being assembled holds a slice (or unreadable bytes that began it).
  bool holdsPicture() const { return started_ && picture_; }
  // The latest slice taken, read with the sets known then.
  const SliceHeader& lastSlice() const { return lastSlice_; }
  const ParameterSetTable& sets() const { return sets_; }

 private:
  Placement Begin(bool picture);

  bool started_ = false;  // an access unit is being assembled
  bool picture_ = false;  // it holds a slice (or unreadable bytes that began it)
  bool holding_ = false;
  SliceHeader lastSlice_;
  ParameterSetTable sets_;
};

struct ByteSpan {
  size_t begin;
  size_t end;
};  // offsets into the stream, [begin, end)

// The access units of a whole Annex B stream, by H.264's rules; each span
// begins at its first unit's start code (a four-byte code's leading zero
// included) and ends where the next access unit begins.
std::vector<ByteSpan> CutAccessUnits(const uint8_t* bytes, size_t size);

}  // namespace h264
