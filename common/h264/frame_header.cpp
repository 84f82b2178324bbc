/*
 * Take overwrites what an earlier set of the same id left, and latestSps_ and latestPps_ follow
 * the order of arrival, not of ids.
 */
#include "common/h264/frame_header.h"

namespace h264 {

void ParameterSetIds::Take(const uint8_t* unit, size_t size) {
  if (size == 0) return;
  switch (NalTypeOf(unit[0])) {
    case kNalSps: {
      // The id is set before the profile is checked, so an SPS that turns out not valid still
      // counts as brought.
      int id = ParseSequenceFields(unit, size).spsId;
      if (id < 0) return;
      sps_[id] = true;
      latestSps_ = id;
      return;
    }
    case kNalPps: {
      PictureFields fields = ParsePictureFields(unit, size);
      if (fields.ppsId < 0) return;
      ppsSps_[fields.ppsId] = static_cast<int16_t>(fields.spsId);
      latestPps_ = fields.ppsId;
      return;
    }
    default:
      return;
  }
}

void ParameterSetIds::Clear() {
  for (bool& known : sps_) known = false;
  for (int16_t& sps : ppsSps_) sps = kNoPps;
  latestSps_ = -1;
  latestPps_ = -1;
}

}  // namespace h264
