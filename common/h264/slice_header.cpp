/*
 * Walks a slice header field by field in bitstream order, with the parameter sets deciding which
 * fields are present and how wide they are. ParseSliceHeader fills a SliceHeader in stages marked
 * by valid, layout and marking, so a unit that ends early or names an unknown set keeps what was
 * read before. The skipping helpers consume list modifications and weights only to bring the
 * reader to the reference marking. BeginsNewPicture compares two filled headers and needs no
 * reader.
 */
#include "common/h264/slice_header.h"

#include "common/h264/nal_types.h"
#include "common/h264/rbsp_reader.h"

namespace h264 {

namespace {

constexpr uint32_t kMaxRefIdx = 32;

// ref_pic_list_modification for one list: its commands until 3 ends them.
void SkipListModification(RbspReader& r) {
  if (!r.Flag()) return;
  // At most 33 rounds: 32 commands and the 3 that ends them.
  for (int i = 0; i <= static_cast<int>(kMaxRefIdx) && !r.failed(); ++i) {
    uint32_t idc = r.Ue();
    if (idc == 3) return;
    if (idc > 5) break;
    r.Ue();  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
  }
  r.Fail();  // no end in sight: a corrupt unit
}

void SkipWeights(RbspReader& r, uint32_t count, int chromaArrayType) {
  for (uint32_t i = 0; i < count && !r.failed(); ++i) {
    if (r.Flag()) {  // luma_weight_flag
      r.Se();
      r.Se();
    }
    // Chroma array type 0 carries no chroma flag, and reading one would shift every later field.
    // The four values are a weight and an offset for each of Cb and Cr.
    if (chromaArrayType != 0 && r.Flag()) {
      for (int j = 0; j < 4; ++j) r.Se();
    }
  }
}

// dec_ref_pic_marking: whether it holds operation 5.
bool MarkingHoldsReset(RbspReader& r) {
  if (!r.Flag()) return false;  // adaptive_ref_pic_marking_mode_flag
  bool reset = false;
  for (int i = 0; i < 64 && !r.failed(); ++i) {
    uint32_t operation = r.Ue();
    if (operation == 0) return reset;
    if (operation > 6) break;
    // Reading goes on after a 5, since the answer counts only once the closing 0 is reached.
    if (operation == 5) reset = true;
    // Operation 3 takes two values, this one first, then the frame index.
    if (operation == 1 || operation == 3) r.Ue();  // difference_of_pic_nums_minus1
    if (operation == 2) r.Ue();                    // long_term_pic_num
    if (operation == 3 || operation == 6) r.Ue();  // long_term_frame_idx
    if (operation == 4) r.Ue();                    // max_long_term_frame_idx_plus1
  }
  r.Fail();
  return false;
}

// From redundant_pic_cnt to the end of dec_ref_pic_marking (7.3.3).
void ReadThroughMarking(RbspReader& r, const SequenceFields& sequence, const PictureFields& picture, SliceHeader& s) {
  const uint32_t kind = s.sliceType % 5;  // 0 P, 1 B, 2 I, 3 SP, 4 SI
  const bool b = kind == 1, p = kind == 0 || kind == 3;
  if (picture.redundantPicCntPresent) r.Ue();
  if (b) r.Flag();  // direct_spatial_mv_pred_flag
  uint32_t active[2] = {picture.numRefIdxDefault[0], picture.numRefIdxDefault[1]};
  if ((p || b) && r.Flag()) {  // num_ref_idx_active_override_flag
    active[0] = r.Ue() + 1;
    if (b) active[1] = r.Ue() + 1;
  }
  // The counts drive the weight loops; one above 32 ends the reading here with marking still
  // false.
  if (active[0] > kMaxRefIdx || active[1] > kMaxRefIdx) return;
  if (kind != 2 && kind != 4) SkipListModification(r);
  if (b) SkipListModification(r);
  if ((picture.weightedPred && p) || (picture.weightedBipredIdc == 1 && b)) {
    r.Ue();                                     // luma_log2_weight_denom
    if (sequence.chromaArrayType != 0) r.Ue();  // chroma_log2_weight_denom
    SkipWeights(r, active[0], sequence.chromaArrayType);
    if (b) SkipWeights(r, active[1], sequence.chromaArrayType);
  }
  if (s.nalRefIdc != 0) {
    if (s.idr) {
      r.Bits(2);  // no_output_of_prior_pics_flag, long_term_reference_flag
    } else {
      s.memoryManagement5 = MarkingHoldsReset(r);
    }
  }
  s.marking = !r.failed();
  // Keeps the rule that memoryManagement5 is true only together with marking.
  if (!s.marking) s.memoryManagement5 = false;
}

}  // namespace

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
  const SequenceFields& sequence = *sets.SequenceOf(*picture);
  if (sequence.separateColourPlane) r.Bits(2);  // colour_plane_id
  s.frameNum = r.Bits(sequence.log2MaxFrameNum);
  if (!sequence.frameMbsOnly) {
    s.fieldPic = r.Flag();
    if (s.fieldPic) s.bottomField = r.Flag();
  }
  if (s.idr) s.idrPicId = r.Ue();
  s.picOrderCntType = sequence.picOrderCntType;
  // A field picture has no second field whose count could differ, so these deltas are present for
  // frames only.
  bool bottomDeltas = picture->bottomFieldPicOrderInFramePresent && !s.fieldPic;
  if (sequence.picOrderCntType == 0) {
    s.pocLsb = r.Bits(sequence.log2MaxPocLsb);
    if (bottomDeltas) s.deltaPocBottom = r.Se();
  } else if (sequence.picOrderCntType == 1 && !sequence.deltaPicOrderAlwaysZero) {
    s.deltaPoc0 = r.Se();
    if (bottomDeltas) s.deltaPoc1 = r.Se();
  }
  s.layout = !r.failed();
  // layout is settled before this call, so a failure further on costs only marking.
  if (s.layout && picture->complete) ReadThroughMarking(r, sequence, *picture, s);
  return s;
}

bool BeginsNewPicture(const SliceHeader& previous, const SliceHeader& next) {
  if (next.firstInPicture) return true;
  // Without both layouts the fields below may hold defaults, and comparing those could split one
  // picture in two.
  if (!previous.layout || !next.layout) return false;
  if (previous.ppsId != next.ppsId || previous.frameNum != next.frameNum) return true;
  if (previous.fieldPic != next.fieldPic) return true;
  if (previous.fieldPic && previous.bottomField != next.bottomField) return true;
  // Only zero against nonzero separates pictures: 1 and 2 may share one, 0 and 2 may not.
  if ((previous.nalRefIdc == 0) != (next.nalRefIdc == 0)) return true;
  if (previous.idr != next.idr) return true;
  // Two IDR pictures in a row both have frame number 0, so their ids tell them apart.
  if (previous.idr && previous.idrPicId != next.idrPicId) return true;
  if (previous.picOrderCntType != next.picOrderCntType) return true;
  if (next.picOrderCntType == 0) {
    return previous.pocLsb != next.pocLsb || previous.deltaPocBottom != next.deltaPocBottom;
  }
  if (next.picOrderCntType == 1) {
    return previous.deltaPoc0 != next.deltaPoc0 || previous.deltaPoc1 != next.deltaPoc1;
  }
  return false;
}

}  // namespace h264
