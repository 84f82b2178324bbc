/*
 * Reads SPS and PPS units bit by bit into plain structs and keeps the latest of each id. H.264
 * fields have no fixed position, so even unwanted ones must be consumed exactly, which is what the
 * Skip functions do. The parsers return early with what they have read, and the valid and complete
 * flags tell how far they got. ParameterSetTable stores the results and resolves a PPS to its SPS
 * only at lookup, so the SPS may arrive after the PPS. ReorderDelayOf works on a parsed SPS alone.
 */
#include "common/h264/parameter_sets.h"

#include "common/h264/nal_types.h"
#include "common/h264/rbsp_reader.h"

namespace h264 {

namespace {

// The profiles H.264 defines; a payload of any other value is not an SPS
// this code can read.
bool KnownProfile(uint32_t profile) {
  switch (profile) {
    case 66:
    case 77:
    case 88:
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 118:
    case 128:
    case 138:
    case 139:
    case 134:
    case 135:
      return true;
    default:
      return false;
  }
}

// Profiles 66, 77 and 88 have no chroma format, bit depth or scaling fields; for them
// SequenceFields keeps its defaults, 4:2:0 with 8 bits.
bool HasChromaFormatFields(uint32_t profile) {
  return KnownProfile(profile) && profile != 66 && profile != 77 && profile != 88;
}

// A next of 0 ends the coded part: the remaining entries repeat the last value and have no bits in
// the stream. From the start value 8, a first delta of -8 gives (8 - 8 + 256) % 256 = 0, so one
// code is read and the other rounds of the loop read nothing.
void SkipScalingList(RbspReader& r, int entries) {
  int last = 8, next = 8;
  for (int j = 0; j < entries && !r.failed(); ++j) {
    // delta_scale is -128..127; a corrupt one must not overflow.
    if (next != 0) next = static_cast<int>((last + static_cast<int64_t>(r.Se()) + 256) % 256);
    last = next == 0 ? last : next;
  }
}

// Nothing of the HRD is kept, but the VUI fields behind it can only be found by reading through
// each of its entries.
void SkipHrdParameters(RbspReader& r) {
  uint32_t cpbCount = r.Ue() + 1;
  if (cpbCount > 32) cpbCount = 32;  // a corrupt count fails the reader soon enough
  r.Bits(8);                         // bit_rate_scale, cpb_size_scale
  for (uint32_t i = 0; i < cpbCount && !r.failed(); ++i) {
    r.Ue();  // bit_rate_value_minus1
    r.Ue();  // cpb_size_value_minus1
    r.Flag();
  }
  r.Bits(20);  // the lengths of three delays and of time_offset
}

// The sample aspect ratios aspect_ratio_idc 1 to 16 stand for (Table E-1).
constexpr uint16_t kSampleAspects[16][2] = {{1, 1},    {12, 11}, {10, 11}, {16, 11}, {40, 33}, {24, 11},
                                            {20, 11},  {32, 11}, {80, 33}, {18, 11}, {15, 11}, {64, 33},
                                            {160, 99}, {4, 3},   {3, 2},   {2, 1}};
constexpr uint32_t kExtendedSar = 255;

// An idc of 0 or from 17 to 254 leaves both numbers at 0, as does an extended ratio with a zero
// side. The fields are then not touched, so sarWidth and sarHeight are either both set or both 0.
void ReadSampleAspect(RbspReader& r, SequenceFields& f) {
  const uint32_t idc = r.Bits(8);
  uint32_t width = 0, height = 0;
  if (idc == kExtendedSar) {
    width = r.Bits(16);
    height = r.Bits(16);
  } else if (idc >= 1 && idc <= 16) {
    width = kSampleAspects[idc - 1][0];
    height = kSampleAspects[idc - 1][1];
  }
  if (r.failed() || width == 0 || height == 0) return;
  f.sarWidth = width;
  f.sarHeight = height;
}

// What the VUI says of the sample aspect and the reorder delay; the fields
// between are skipped. A VUI cut short or out of range says nothing more.
void ReadVui(RbspReader& r, SequenceFields& f) {
  if (r.Flag()) ReadSampleAspect(r, f);  // aspect_ratio_info_present_flag
  if (r.Flag()) r.Flag();                // overscan
  if (r.Flag()) {                        // video_signal_type
    // Three bits of video_format and the full range flag.
    r.Bits(4);
    if (r.Flag()) r.Bits(24);  // colour description
  }
  if (r.Flag()) {  // chroma_loc_info
    r.Ue();
    r.Ue();
  }
  if (r.Flag()) {  // timing_info
    r.Bits(32);
    r.Bits(32);
    r.Flag();
  }
  bool nalHrd = r.Flag();
  if (nalHrd) SkipHrdParameters(r);
  bool vclHrd = r.Flag();
  if (vclHrd) SkipHrdParameters(r);
  if (nalHrd || vclHrd) r.Flag();  // low_delay_hrd_flag
  r.Flag();                        // pic_struct_present_flag
  if (!r.Flag()) return;           // bitstream_restriction_flag
  r.Flag();                        // motion_vectors_over_pic_boundaries_flag
  // The two size denominators and the two motion vector length limits, which stand in front of the
  // reorder count.
  for (int i = 0; i < 4; ++i) r.Ue();
  uint32_t reorder = r.Ue();
  uint32_t buffering = r.Ue();
  // Both values are taken or neither: a bad pair leaves them at -1, and ReorderDelayOf then infers
  // the delay from level and size.
  if (r.failed() || buffering > 16 || reorder > buffering) return;
  f.maxNumReorderFrames = static_cast<int>(reorder);
  f.maxDecFrameBuffering = static_cast<int>(buffering);
}

// Slice groups (baseline and extended profiles): their map, skipped.
bool SkipSliceGroupMap(RbspReader& r) {
  uint32_t groups = r.Ue() + 1;
  if (groups == 1) return true;
  if (groups > 8) return false;
  // Type 1 matches none of the branches below, as the dispersed map has no data of its own to
  // skip.
  uint32_t mapType = r.Ue();
  if (mapType == 0) {
    for (uint32_t i = 0; i < groups; ++i) r.Ue();  // run_length_minus1
  } else if (mapType == 2) {
    for (uint32_t i = 0; i + 1 < groups; ++i) {
      r.Ue();  // top_left
      r.Ue();  // bottom_right
    }
  } else if (mapType >= 3 && mapType <= 5) {
    r.Flag();  // slice_group_change_direction_flag
    r.Ue();    // slice_group_change_rate_minus1
  } else if (mapType == 6) {
    // Each map unit's group id takes the fewest bits that can number the groups: 3 groups need 2
    // bits, 8 need 3.
    int bits = 0;
    while ((1u << bits) < groups) ++bits;
    uint32_t units = r.Ue() + 1;       // pic_size_in_map_units_minus1
    if (units > 139264) return false;  // the largest picture of any level
    for (uint32_t i = 0; i < units && !r.failed(); ++i) r.Bits(bits);
  } else if (mapType > 6) {
    return false;
  }
  return !r.failed();
}

// The size in luma samples less the cropping (7.4.2.1.1); left at 0 when the
// numbers are beyond any level or crop away the whole picture.
void SetPictureSize(SequenceFields& f, uint32_t widthMbs, uint32_t heightMapUnits, const uint32_t (&crop)[4]) {
  if (widthMbs > 1024 || heightMapUnits > 1024) return;
  // Without frame_mbs_only a map unit covers a macroblock pair, one row in each field, so 34 units
  // make 68 rows.
  const uint32_t frameHeightMbs = heightMapUnits * (f.frameMbsOnly ? 1 : 2);
  const bool subsampledX = f.chromaArrayType == 1 || f.chromaArrayType == 2;
  const bool subsampledY = f.chromaArrayType == 1;
  const uint64_t unitX = subsampledX ? 2 : 1;
  // Crop offsets count in chroma samples, and in field lines for interlaced streams. At 4:2:0 with
  // frames only, 68 rows and a bottom offset of 4 give 1088 - 2 * 4 = 1080 lines; with 34 map
  // units the unit is 4, and an offset of 2 gives the same.
  const uint64_t unitY = (subsampledY ? 2 : 1) * (f.frameMbsOnly ? 1 : 2);
  // Adding in 64 bits keeps two huge offsets from wrapping to a small sum that would pass the test
  // below.
  const uint64_t cropX = unitX * (uint64_t{crop[0]} + crop[1]);
  const uint64_t cropY = unitY * (uint64_t{crop[2]} + crop[3]);
  if (cropX >= 16u * widthMbs || cropY >= 16u * frameHeightMbs) return;
  f.widthMbs = widthMbs;
  f.frameHeightMbs = frameHeightMbs;
  f.width = static_cast<uint32_t>(16u * widthMbs - cropX);
  f.height = static_cast<uint32_t>(16u * frameHeightMbs - cropY);
}

}  // namespace

// Each early return leaves valid false but keeps the fields read so far. The id is stored before
// the profile is checked, so callers can tell which set arrived even when the rest cannot be used.
SequenceFields ParseSequenceFields(const uint8_t* unit, size_t size) {
  SequenceFields f;
  if (size < 2 || NalTypeOf(unit[0]) != kNalSps) return f;
  RbspReader r(unit + 1, size - 1);
  f.profileIdc = r.Bits(8);
  f.constraintFlags = r.Bits(8);
  f.levelIdc = r.Bits(8);
  uint32_t id = r.Ue();
  if (r.failed() || id > kMaxSpsId) return f;
  f.spsId = static_cast<int>(id);
  if (!KnownProfile(f.profileIdc)) return f;
  if (HasChromaFormatFields(f.profileIdc)) {
    uint32_t chromaFormat = r.Ue();
    if (chromaFormat > 3) return f;
    if (chromaFormat == 3) f.separateColourPlane = r.Flag();
    f.chromaFormatIdc = static_cast<int>(chromaFormat);
    // Separately coded planes are each treated like monochrome, so the array type is 0 though the
    // format is 3; cropping then counts in single luma samples.
    f.chromaArrayType = f.separateColourPlane ? 0 : f.chromaFormatIdc;
    uint32_t lumaDepth = r.Ue(), chromaDepth = r.Ue();
    if (lumaDepth > 6 || chromaDepth > 6) return f;
    f.bitDepthLuma = static_cast<int>(lumaDepth) + 8;
    f.bitDepthChroma = static_cast<int>(chromaDepth) + 8;
    r.Flag();        // qpprime_y_zero_transform_bypass_flag
    if (r.Flag()) {  // seq_scaling_matrix_present_flag
      // The first six lists are 4x4 with 16 entries, the others 8x8 with 64; 4:4:4 has six of the
      // latter, other formats two.
      int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (r.Flag()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  uint32_t frameNumBits = r.Ue();
  uint32_t pocType = r.Ue();
  if (frameNumBits > 12 || pocType > 2) return f;
  // Coded as the logarithm minus 4, so 0 to 12 stands for 4 to 16 bits.
  f.log2MaxFrameNum = static_cast<int>(frameNumBits) + 4;
  f.picOrderCntType = static_cast<int>(pocType);
  if (pocType == 0) {
    uint32_t pocBits = r.Ue();
    if (pocBits > 12) return f;
    f.log2MaxPocLsb = static_cast<int>(pocBits) + 4;
  } else if (pocType == 1) {
    f.deltaPicOrderAlwaysZero = r.Flag();
    f.offsetForNonRefPic = r.Se();
    f.offsetForTopToBottomField = r.Se();
    uint32_t cycle = r.Ue();
    // The limit also keeps the loop below inside the 256 entries of offsetSums.
    if (cycle > 255) return f;
    f.refFramesInPocCycle = cycle;
    // The sums are kept in 64 bits while they grow: offsets of corrupt sets
    // must not overflow, and a real stream's sums stay far inside 32.
    int64_t sum = 0;
    for (uint32_t i = 0; i < cycle && !r.failed(); ++i) {
      sum += r.Se();
      if (sum > INT32_MAX || sum < INT32_MIN) return f;
      f.offsetSums[i] = static_cast<int32_t>(sum);
    }
  }
  f.maxNumRefFrames = r.Ue();
  if (f.maxNumRefFrames > 16) return f;
  r.Flag();  // gaps_in_frame_num_value_allowed_flag
  uint32_t widthMbs = r.Ue() + 1;
  uint32_t heightMapUnits = r.Ue() + 1;
  f.frameMbsOnly = r.Flag();
  // From here on valid is settled: the fields for slice headers and picture order are in, and the
  // cropping and VUI that follow do not change it.
  f.valid = !r.failed();
  if (!f.valid) return f;
  if (!f.frameMbsOnly) r.Flag();    // mb_adaptive_frame_field_flag
  r.Flag();                         // direct_8x8_inference_flag
  uint32_t crop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  if (r.Flag()) {                   // frame_cropping_flag
    for (uint32_t& offset : crop) offset = r.Ue();
  }
  SetPictureSize(f, widthMbs, heightMapUnits, crop);
  if (r.Flag()) ReadVui(r, f);
  return f;
}

// Works in two steps: valid covers the ids and the two flags, complete also the fields behind the
// slice group map. A PPS can therefore be valid and still keep the defaults of the later fields.
PictureFields ParsePictureFields(const uint8_t* unit, size_t size) {
  PictureFields f;
  if (size < 2 || NalTypeOf(unit[0]) != kNalPps) return f;
  RbspReader r(unit + 1, size - 1);
  uint32_t ppsId = r.Ue();
  uint32_t spsId = r.Ue();
  // Both ids are stored together or not at all, so a ppsId of 0 or more comes with an spsId in
  // range.
  if (r.failed() || ppsId > kMaxPpsId || spsId > kMaxSpsId) return f;
  f.ppsId = static_cast<int>(ppsId);
  f.spsId = static_cast<int>(spsId);
  f.entropyCodingMode = r.Flag();
  f.bottomFieldPicOrderInFramePresent = r.Flag();
  f.valid = !r.failed();
  if (!f.valid) return f;
  // A map that cannot be skipped hides where the next field starts, so reading on would give
  // nonsense.
  if (!SkipSliceGroupMap(r)) return f;
  uint32_t l0 = r.Ue() + 1, l1 = r.Ue() + 1;
  if (l0 > 32 || l1 > 32) return f;
  f.numRefIdxDefault[0] = l0;
  f.numRefIdxDefault[1] = l1;
  f.weightedPred = r.Flag();
  f.weightedBipredIdc = r.Bits(2);
  r.Se();    // pic_init_qp_minus26
  r.Se();    // pic_init_qs_minus26
  r.Se();    // chroma_qp_index_offset
  r.Flag();  // deblocking_filter_control_present_flag
  r.Flag();  // constrained_intra_pred_flag
  f.redundantPicCntPresent = r.Flag();
  // A weighted_bipred_idc of 3 has no meaning in H.264.
  f.complete = !r.failed() && f.weightedBipredIdc < 3;
  return f;
}

// A set whose id was read replaces the stored one even when it is not valid; slices that refer to
// it then find nothing instead of outdated fields.
void ParameterSetTable::Take(const uint8_t* unit, size_t size) {
  if (size == 0) return;
  if (NalTypeOf(unit[0]) == kNalSps) {
    SequenceFields sequence = ParseSequenceFields(unit, size);
    if (sequence.spsId >= 0) sequences_[sequence.spsId] = sequence;
  } else if (NalTypeOf(unit[0]) == kNalPps) {
    PictureFields picture = ParsePictureFields(unit, size);
    if (picture.ppsId >= 0) pictures_[picture.ppsId] = picture;
  }
}

// The pointer leads into the table, so a later Take of the same id changes what it shows. A result
// other than null also promises that SequenceOf gives the SPS.
const PictureFields* ParameterSetTable::Picture(int ppsId) const {
  if (ppsId < 0 || ppsId > kMaxPpsId || !pictures_[ppsId].valid) return nullptr;
  return SequenceOf(pictures_[ppsId]) != nullptr ? &pictures_[ppsId] : nullptr;
}

const SequenceFields* ParameterSetTable::SequenceOf(const PictureFields& picture) const {
  if (picture.spsId < 0 || picture.spsId > kMaxSpsId || !sequences_[picture.spsId].valid) return nullptr;
  return &sequences_[picture.spsId];
}

namespace {

// MaxDpbMbs of Table A-1 by level_idc; 0 for a level the table lacks.
uint32_t MaxDpbMbs(uint32_t levelIdc) {
  switch (levelIdc) {
    case 9:  // level 1b
    case 10:
      return 396;
    case 11:
      return 900;
    case 12:
    case 13:
    case 20:
      return 2376;
    case 21:
      return 4752;
    case 22:
    case 30:
      return 8100;
    case 31:
      return 18000;
    case 32:
      return 20480;
    case 40:
    case 41:
      return 32768;
    case 42:
      return 34816;
    case 50:
      return 110400;
    case 51:
    case 52:
      return 184320;
    case 60:
    case 61:
    case 62:
      return 696320;
    default:
      return 0;
  }
}

bool IntraProfile(const SequenceFields& f) {
  // The flags fill the byte from the top, constraint_set0 at 0x80, which puts constraint_set3 at
  // 0x10.
  const bool constraintSet3 = (f.constraintFlags & 0x10) != 0;
  switch (f.profileIdc) {
    case 44:
      return true;
    case 86:
    case 100:
    case 110:
    case 122:
    case 244:
      return constraintSet3;
    default:
      return false;
  }
}

}  // namespace

// The VUI's own number wins. Otherwise the level's buffer is divided by the frame size: at level
// 40, 120 x 68 = 8160 macroblocks give 32768 / 8160 = 4 frames. The result is capped at 16.
int ReorderDelayOf(const SequenceFields& f) {
  constexpr uint32_t kMaxDpbFrames = 16;
  if (f.maxNumReorderFrames >= 0) return f.maxNumReorderFrames;
  if (IntraProfile(f)) return 0;
  const uint64_t frameMbs = uint64_t{f.widthMbs} * f.frameHeightMbs;
  const uint32_t dpbMbs = MaxDpbMbs(f.levelIdc);
  // Also keeps the division below from dividing by zero when the size was not read.
  if (frameMbs == 0 || dpbMbs == 0) return kMaxDpbFrames;
  const uint64_t frames = dpbMbs / frameMbs;
  return static_cast<int>(frames < kMaxDpbFrames ? frames : kMaxDpbFrames);
}

}  // namespace h264
