/*
 * Reads parameter sets just far enough to give slice header parsing its field widths and flags,
 * and keeps the results by id. Fields of no interest are still read, since each variable-length
 * code must be consumed to reach the next. The parsers return early on an out-of-range value with
 * valid still false, and ParameterSetTable hands out only valid entries.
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

// The three excluded profiles carry no chroma, bit depth or scaling fields, so reading them there
// would misalign everything that follows.
bool HasChromaFormatFields(uint32_t profile) { return KnownProfile(profile) && profile != 66 && profile != 77 && profile != 88; }

// The values are dropped but must be tracked, because once next is 0 no further deltas are in the
// stream. With last at 8, a delta of -8 gives (8 - 8 + 256) % 256 = 0, and the remaining entries
// consume no bits.
void SkipScalingList(RbspReader& r, int entries) {
  int last = 8, next = 8;
  for (int j = 0; j < entries && !r.failed(); ++j) {
    // delta_scale is -128..127; a corrupt one must not overflow.
    if (next != 0) next = static_cast<int>((last + static_cast<int64_t>(r.Se()) + 256) % 256);
    last = next == 0 ? last : next;
  }
}

}  // namespace

SequenceFields ParseSequenceFields(const uint8_t* unit, size_t size) {
  SequenceFields f;
  if (size < 2 || NalTypeOf(unit[0]) != kNalSps) return f;
  RbspReader r(unit + 1, size - 1);
  f.profileIdc = r.Bits(8);
  r.Bits(16);  // constraint flags and level_idc
  uint32_t id = r.Ue();
  if (r.failed() || id > kMaxSpsId) return f;
  // Stored before the remaining checks, so a set that fails later still carries its id, and Take
  // lets it replace the older set with an invalid entry.
  f.spsId = static_cast<int>(id);
  if (!KnownProfile(f.profileIdc)) return f;
  if (HasChromaFormatFields(f.profileIdc)) {
    uint32_t chromaFormat = r.Ue();
    if (chromaFormat > 3) return f;
    if (chromaFormat == 3) f.separateColourPlane = r.Flag();
    if (r.Ue() > 6 || r.Ue() > 6) return f;  // bit depths of luma and chroma, less 8
    r.Flag();                                // qpprime_y_zero_transform_bypass_flag
    if (r.Flag()) {                          // seq_scaling_matrix_present_flag
      // The first six lists have 16 entries and the rest 64; chroma format 3 has six of the larger
      // kind instead of two.
      int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (r.Flag()) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  uint32_t frameNumBits = r.Ue();
  uint32_t pocType = r.Ue();
  if (frameNumBits > 12 || pocType > 2) return f;
  // Coded less 4, so 0 to 12 means 4 to 16 bits; ParseSliceHeader uses the sum as a bit count.
  f.log2MaxFrameNum = static_cast<int>(frameNumBits) + 4;
  f.picOrderCntType = static_cast<int>(pocType);
  if (pocType == 0) {
    uint32_t pocBits = r.Ue();
    if (pocBits > 12) return f;
    f.log2MaxPocLsb = static_cast<int>(pocBits) + 4;
  } else if (pocType == 1) {
    f.deltaPicOrderAlwaysZero = r.Flag();
    r.Se();  // offset_for_non_ref_pic
    r.Se();  // offset_for_top_to_bottom_field
    uint32_t cycle = r.Ue();
    if (cycle > 255) return f;
    for (uint32_t i = 0; i < cycle && !r.failed(); ++i) r.Se();
  }
  if (r.Ue() > 16) return f;  // max_num_ref_frames
  r.Flag();                   // gaps_in_frame_num_value_allowed_flag
  r.Ue();                     // pic_width_in_mbs_minus1
  r.Ue();                     // pic_height_in_map_units_minus1
  f.frameMbsOnly = r.Flag();
  // Reads past the end yield zeros that can pass the range checks, so a set cut short after its id
  // is caught here.
  f.valid = !r.failed();
  return f;
}

PictureFields ParsePictureFields(const uint8_t* unit, size_t size) {
  PictureFields f;
  if (size < 2 || NalTypeOf(unit[0]) != kNalPps) return f;
  RbspReader r(unit + 1, size - 1);
  uint32_t ppsId = r.Ue();
  uint32_t spsId = r.Ue();
  // Unlike an SPS, a PPS with either id out of range keeps ppsId at -1, so Take ignores it and the
  // earlier entry stays.
  if (r.failed() || ppsId > kMaxPpsId || spsId > kMaxSpsId) return f;
  f.ppsId = static_cast<int>(ppsId);
  f.spsId = static_cast<int>(spsId);
  f.entropyCodingMode = r.Flag();
  f.bottomFieldPicOrderInFramePresent = r.Flag();
  f.valid = !r.failed();
  return f;
}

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

// The SPS is looked up at each query, so a PPS may arrive before the SPS it names. A non-null
// result also means SequenceOf is non-null for it, which ParseSliceHeader relies on.
const PictureFields* ParameterSetTable::Picture(int ppsId) const {
  if (ppsId < 0 || ppsId > kMaxPpsId || !pictures_[ppsId].valid) return nullptr;
  return SequenceOf(pictures_[ppsId]) != nullptr ? &pictures_[ppsId] : nullptr;
}

const SequenceFields* ParameterSetTable::SequenceOf(const PictureFields& picture) const {
  if (picture.spsId < 0 || picture.spsId > kMaxSpsId || !sequences_[picture.spsId].valid) return nullptr;
  return &sequences_[picture.spsId];
}

}  // namespace h264
