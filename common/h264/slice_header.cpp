/*
 * Parses slice headers and compares two of them to find where a new picture starts. The first
 * three codes need no parameter sets and are enough for valid; the later fields depend on the sets
 * known at that moment and, when all are read, set layout.
 */
#include "common/h264/slice_header.h"

#include "common/h264/nal_types.h"
#include "common/h264/rbsp_reader.h"

namespace h264 {

SliceHeader ParseSliceHeader(const uint8_t* unit, size_t size, const ParameterSetTable& sets) {
  SliceHeader s;
  if (size < 2 || RoleOfType(NalTypeOf(unit[0])) != NalRole::Slice) return s;
  s.idr = NalTypeOf(unit[0]) == kNalIdrSlice;
  s.nalRefIdc = NalRefIdcOf(unit[0]);
  // first_mb_in_slice is 0 exactly when its code, the first payload bit, is 1.
  s.firstInPicture = (unit[1] & 0x80) != 0;
  RbspReader r(unit + 1, size - 1);
  s.firstMbInSlice = r.Ue();
  s.sliceType = r.Ue();
  uint32_t ppsId = r.Ue();
  if (r.failed() || s.sliceType > 9 || ppsId > kMaxPpsId) return s;
  s.ppsId = static_cast<int>(ppsId);
  s.valid = true;
  const PictureFields* picture = sets.Picture(s.ppsId);
  if (picture == nullptr) return s;
  // Picture returns non-null only when the SPS it refers to is valid too, so this dereference
  // cannot meet a null.
  const SequenceFields& sequence = *sets.SequenceOf(*picture);
  // The value is not kept, but its two bits must be consumed or frameNum would be read from the
  // wrong position.
  if (sequence.separateColourPlane) r.Bits(2);  // colour_plane_id
  s.frameNum = r.Bits(sequence.log2MaxFrameNum);
  if (!sequence.frameMbsOnly) {
    s.fieldPic = r.Flag();
    if (s.fieldPic) s.bottomField = r.Flag();
  }
  if (s.idr) s.idrPicId = r.Ue();
  s.picOrderCntType = sequence.picOrderCntType;
  // A field slice carries no bottom delta even when the PPS flag is set.
  bool bottomDeltas = picture->bottomFieldPicOrderInFramePresent && !s.fieldPic;
  if (sequence.picOrderCntType == 0) {
    s.pocLsb = r.Bits(sequence.log2MaxPocLsb);
    if (bottomDeltas) s.deltaPocBottom = r.Se();
  } else if (sequence.picOrderCntType == 1 && !sequence.deltaPicOrderAlwaysZero) {
    s.deltaPoc0 = r.Se();
    if (bottomDeltas) s.deltaPoc1 = r.Se();
  }
  s.layout = !r.failed();
  return s;
}

bool BeginsNewPicture(const SliceHeader& previous, const SliceHeader& next) {
  if (next.firstInPicture) return true;
  // Without both layouts the fields may be mere defaults, so the slice is taken as part of the
  // same picture.
  if (!previous.layout || !next.layout) return false;
  if (previous.ppsId != next.ppsId || previous.frameNum != next.frameNum) return true;
  if (previous.fieldPic != next.fieldPic) return true;
  if (previous.fieldPic && previous.bottomField != next.bottomField) return true;
  // Only a change between zero and nonzero counts: 3 then 2 stays in the picture, 2 then 0 begins
  // a new one.
  if ((previous.nalRefIdc == 0) != (next.nalRefIdc == 0)) return true;
  if (previous.idr != next.idr) return true;
  if (previous.idr && previous.idrPicId != next.idrPicId) return true;
  if (previous.picOrderCntType != next.picOrderCntType) return true;
  if (next.picOrderCntType == 0) {
    return previous.pocLsb != next.pocLsb || previous.deltaPocBottom != next.deltaPocBottom;
  }
  if (next.picOrderCntType == 1) {
    return previous.deltaPoc0 != next.deltaPoc0 || previous.deltaPoc1 != next.deltaPoc1;
  }
  // Order count type 2 has no fields of its own in the slice header, so nothing is left to differ.
  return false;
}

}  // namespace h264
