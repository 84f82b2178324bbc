/*
 * Maps a NAL unit type to its part in cutting access units; a value not named here falls to
 * Trailing, so an unknown type does not split a stream already under way. Types 17 and 18 have no
 * enumerator but count as Opening.
 */
#include "common/h264/nal_types.h"

namespace h264 {

NalRole RoleOfType(int type) {
  switch (type) {
    case kNalSps:
    case kNalPps:
      return NalRole::ParameterSet;
    case kNalDelimiter:
      return NalRole::Delimiter;
    case kNalSei:
    case kNalSpsExtension:
    case kNalPrefix:
    case kNalSubsetSps:
    case kNalDepthParameterSet:
    case 17:
    case 18:
      return NalRole::Opening;
    case kNalSlice:
    case kNalPartitionA:
    case kNalIdrSlice:
      return NalRole::Slice;
    case kNalPartitionB:
    case kNalPartitionC:
    case kNalAuxiliarySlice:
    case kNalSliceExtension:
    case kNalDepthSliceExtension:
      return NalRole::PictureData;
    default:
      return NalRole::Trailing;
  }
}

}  // namespace h264
