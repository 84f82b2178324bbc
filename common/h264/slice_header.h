// The fields of a slice header that tell one picture from the next
// (H.264 7.4.1.2.4) and give its picture order count (8.2.1), read from a
// slice unit (types 1, 2 and 5).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/h264/parameter_sets.h"

namespace h264 {

struct SliceHeader {
  bool firstInPicture = true;  // first_mb_in_slice is 0, or the unit ends at its header byte
  bool valid = false;          // first_mb_in_slice, slice_type and pic_parameter_set_id read
  bool layout = false;         // the fields after them read too, with the sets they refer to
  bool idr = false;
  int nalRefIdc = 0;
  uint32_t firstMbInSlice = 0;
  uint32_t sliceType = 0;  // 0..9
  int ppsId = -1;
  uint32_t frameNum = 0;
  bool fieldPic = false;
  bool bottomField = false;
  uint32_t idrPicId = 0;
  int picOrderCntType = 0;
  uint32_t pocLsb = 0;
  int32_t deltaPocBottom = 0;
  int32_t deltaPoc0 = 0;
  int32_t deltaPoc1 = 0;
  // The fields through dec_ref_pic_marking read (needs a PPS whose fields
  // before its slice data were read, see PictureFields::complete).
  bool marking = false;
  bool memoryManagement5 = false;  // memory_management_control_operation 5: a new start of picture order
};

// A unit cut short still gives what its bytes hold.
SliceHeader ParseSliceHeader(const uint8_t* unit, size_t size, const ParameterSetTable& sets);

inline bool IsBSlice(const SliceHeader& slice) { return slice.sliceType % 5 == 1; }

// Whether `next` is the first slice of a new primary picture, after `previous`
// of the same stream. A slice that starts at macroblock 0 always is; one that
// does not is when the fields of 7.4.1.2.4 say so, which needs both headers'
// layout. Redundant and arbitrarily ordered slices are not told apart.
bool BeginsNewPicture(const SliceHeader& previous, const SliceHeader& next);

}  // namespace h264
