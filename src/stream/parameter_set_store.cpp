#include "stream/parameter_set_store.h"

#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"

int ParameterSetId(const uint8_t* unit, size_t size, size_t header) {
  if (header >= size) return -1;
  const uint8_t* nal = unit + header;
  size_t nalSize = size - header;
  switch (h264::NalTypeOf(*nal)) {
    case h264::kNalSps:
      return h264::ParseSequenceFields(nal, nalSize).spsId;
    case h264::kNalPps:
      return h264::ParsePictureFields(nal, nalSize).ppsId;
    default:
      return -1;
  }
}

ParameterSetStore::Kept ParameterSetStore::Store(Slot& slot, const uint8_t* unit, size_t size, size_t header,
                                                 bool seenKind) {
  // Compared from the NAL header on, so a repeat differing only in its start code is Same.
  if (!slot.bytes.empty() && h264::SameUnitBytes(slot.bytes.data() + slot.header, slot.bytes.size() - slot.header,
                                                  unit + header, size - header)) {
    return Kept::Same;
  }
  bool changed = seenKind;
  if (!slot.bytes.Assign(unit, size)) return Kept::NotKept;
  // Set after the copy, so that a failed one leaves the old offset with the old bytes.
  slot.header = header;
  return changed ? Kept::Changed : Kept::Same;
}

ParameterSetStore::Kept ParameterSetStore::Keep(const uint8_t* unit, size_t size, size_t header) {
  int id = ParameterSetId(unit, size, header);
  if (id < 0) return Kept::Same;
  bool sps = h264::NalTypeOf(unit[header]) == h264::kNalSps;
  bool seenKind = (sps ? ids_.latestSps() : ids_.latestPps()) >= 0;
  Kept kept = Store(sps ? sps_[id] : pps_[id], unit, size, header, seenKind);
  if (kept != Kept::NotKept) ids_.Take(unit + header, size - header);
  return kept;
}

void ParameterSetStore::Clear() {
  for (Slot& slot : sps_) slot.bytes.Clear();
  for (Slot& slot : pps_) slot.bytes.Clear();
  ids_.Clear();
}

const ByteString* ParameterSetStore::Sps(int id) const {
  return id >= 0 && id <= h264::kMaxSpsId && !sps_[id].bytes.empty() ? &sps_[id].bytes : nullptr;
}

const ByteString* ParameterSetStore::Pps(int id) const {
  return id >= 0 && id <= h264::kMaxPpsId && !pps_[id].bytes.empty() ? &pps_[id].bytes : nullptr;
}
