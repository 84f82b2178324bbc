/*
 * Cuts a sample into NAL units at its start codes, classifies each by type byte and first payload
 * bit, and reads header fields from SPS and slice units through one bit reader. The units point
 * into the caller's buffer, so those bytes must outlive them. An SPS has to be parsed before its
 * slices, because it gives the widths of their fields. Damaged or short input ends in a result
 * whose valid flag is false.
 */
#include "tools/norvdiag/nal_units.h"

namespace norvdiag {

namespace {

// Reads the RBSP of a NAL unit bit by bit, skipping emulation-prevention bytes.
class RbspReader {
 public:
  RbspReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  // Once set, this stays set, so a parser can read a run of fields and test it at the end.
  bool failed() const { return failed_; }

  // Bits past the end of the data read as 0 and set the failure flag.
  uint32_t Bits(int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
    return value;
  }

  // Counts zeros up to the first 1, then reads as many bits again: 00101 has two zeros, so it
  // gives 3 + 1 = 4. The limit of 31 zeros keeps the shift within 32 bits.
  uint32_t Ue() {
    int zeros = 0;
    while (Bit() == 0) {
      if (failed_ || ++zeros > 31) {
        failed_ = true;
        return 0;
      }
    }
    return ((1u << zeros) - 1) + Bits(zeros);
  }

  // Odd codes are positive and even ones negative or zero: 1, 2, 3, 4 become 1, -1, 2, -2.
  int32_t Se() {
    uint32_t code = Ue();
    return (code & 1) ? static_cast<int32_t>(code / 2 + 1) : -static_cast<int32_t>(code / 2);
  }

 private:
  uint32_t Bit() {
    if (bit_ == 0) {
      if (!NextByte()) return 0;
    }
    --bit_;
    return (current_ >> bit_) & 1;
  }

  bool NextByte() {
    // In 00 00 03 01 the 03 is dropped and the reader goes on with 01. The zero count restarts, as
    // the dropped byte breaks the run.
    if (pos_ < size_ && zeros_ >= 2 && data_[pos_] == 3) {
      ++pos_;
      zeros_ = 0;
    }
    if (pos_ >= size_) {
      failed_ = true;
      return false;
    }
    current_ = data_[pos_++];
    zeros_ = current_ == 0 ? zeros_ + 1 : 0;
    bit_ = 8;
    return true;
  }

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int zeros_ = 0;
  uint8_t current_ = 0;
  int bit_ = 0;
  bool failed_ = false;
};

bool StartCodeAt(const uint8_t* b, size_t size, size_t i) {
  return i + 2 < size && b[i] == 0 && b[i + 1] == 0 && b[i + 2] == 1;
}

// The values are thrown away, but their bits must be consumed to reach the fields behind them.
// Once next is 0 the rest of the list has no bits in the stream: a first delta of -8 gives (8 - 8
// + 256) % 256 = 0.
void SkipScalingList(RbspReader& r, int entries) {
  int last = 8, next = 8;
  for (int j = 0; j < entries; ++j) {
    // delta_scale is -128..127; a corrupt one must not overflow.
    if (next != 0) next = static_cast<int>((last + static_cast<int64_t>(r.Se()) + 256) % 256);
    last = next == 0 ? last : next;
  }
}

// A profile wrongly placed here would shift every later SPS field.
bool HasChromaFormatFields(uint32_t profile) {
  switch (profile) {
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

}  // namespace

std::vector<NalUnit> SplitNalUnits(const uint8_t* bytes, size_t size) {
  std::vector<NalUnit> units;
  size_t i = 0;
  while (i < size && !StartCodeAt(bytes, size, i)) ++i;
  while (i < size) {
    // In 00 00 00 01 67 00 00 01 68 the first match is at index 1 with a zero before it, so 4
    // bytes; the second follows 67, so 3.
    int codeBytes = (i > 0 && bytes[i - 1] == 0) ? 4 : 3;
    size_t begin = i + 3;
    size_t end = begin;
    while (end < size && !StartCodeAt(bytes, size, end)) ++end;
    size_t next = end;
    // A zero before the next start code belongs to that start code.
    if (end < size && end > begin && bytes[end - 1] == 0) --end;
    // Two start codes in a row enclose nothing and give no unit.
    if (begin < end) units.push_back(NalUnit{codeBytes, bytes[begin] & 0x1F, bytes + begin, end - begin});
    i = next;
  }
  return units;
}

bool StartCodeInFirstTenBytes(const uint8_t* bytes, size_t size) {
  const size_t window = size < 10 ? size : 10;
  // With a full window the last position tried is 6: the start code fills bytes 6 to 8 and the
  // header is byte 9.
  for (size_t i = 0; i + 3 < window; ++i) {
    if (StartCodeAt(bytes, size, i)) return true;
  }
  return false;
}

UnitRole RoleOf(const NalUnit& nal) {
  switch (nal.type) {
    case kNalSps:
    case kNalPps:
      return UnitRole::ParameterSet;
    case kNalDelimiter:
    case kNalSei:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:  // SPS extension, prefix, subset SPS, reserved
      return UnitRole::Opening;
    case kNalSlice:
    case 2:  // data partition A
    case kNalIdrSlice:
      // first_mb_in_slice is 0 exactly when its ue(v) code, the first payload bit, is 1.
      return nal.size < 2 || (nal.data[1] & 0x80) ? UnitRole::PictureStart : UnitRole::Continuation;
    default:
      return UnitRole::Continuation;
  }
}

SequenceFields ParseSequenceFields(const NalUnit& sps) {
  SequenceFields f;
  // Header, profile, constraint flags and level already take four bytes.
  if (sps.size < 4) return f;
  RbspReader r(sps.data + 1, sps.size - 1);
  uint32_t profile = r.Bits(8);
  r.Bits(16);  // constraint flags and level
  r.Ue();      // seq_parameter_set_id
  if (HasChromaFormatFields(profile)) {
    if (r.Ue() == 3) r.Bits(1);  // chroma_format_idc, separate_colour_plane_flag
    r.Ue();                      // bit_depth_luma_minus8
    r.Ue();                      // bit_depth_chroma_minus8
    r.Bits(1);                   // qpprime_y_zero_transform_bypass_flag
    if (r.Bits(1)) {             // seq_scaling_matrix_present_flag
      for (int i = 0; i < 8; ++i) {
        if (r.Bits(1)) SkipScalingList(r, i < 6 ? 16 : 64);
      }
    }
  }
  // H.264 allows 0..12 for both log2 fields and 0..2 for the POC type.
  const uint32_t frameNumBits = r.Ue();
  const uint32_t pocType = r.Ue();
  // Checked while still unsigned, before the values become bit counts for the slice parser.
  if (frameNumBits > 12 || pocType > 2) return f;
  f.log2MaxFrameNum = static_cast<int>(frameNumBits) + 4;
  f.picOrderCntType = static_cast<int>(pocType);
  if (f.picOrderCntType == 0) {
    const uint32_t pocBits = r.Ue();
    if (pocBits > 12) return f;
    f.log2MaxPocLsb = static_cast<int>(pocBits) + 4;
  } else if (f.picOrderCntType == 1) {
    r.Bits(1);
    r.Se();
    r.Se();
    uint32_t cycle = r.Ue();
    // A corrupt count can be huge; stopping at the first failed read keeps the loop as short as
    // the data.
    for (uint32_t i = 0; i < cycle && !r.failed(); ++i) r.Se();
  }
  r.Ue();     // max_num_ref_frames
  r.Bits(1);  // gaps_in_frame_num_value_allowed_flag
  r.Ue();     // pic_width_in_mbs_minus1
  r.Ue();     // pic_height_in_map_units_minus1
  f.frameMbsOnly = r.Bits(1) != 0;
  f.valid = !r.failed();
  return f;
}

SliceFields ParseSliceFields(const NalUnit& slice, const SequenceFields& sequence) {
  SliceFields f;
  if (slice.size < 2) return f;
  RbspReader r(slice.data + 1, slice.size - 1);
  f.firstMbInSlice = r.Ue();
  f.sliceType = r.Ue();
  r.Ue();  // pic_parameter_set_id
  // Without a valid SPS the width of frame_num is unknown, so reading stops here. The result may
  // still be valid, with pocLsb left at 0.
  if (sequence.valid) {
    r.Bits(sequence.log2MaxFrameNum);                    // frame_num
    if (!sequence.frameMbsOnly && r.Bits(1)) r.Bits(1);  // field_pic_flag, bottom_field_flag
    if (slice.type == kNalIdrSlice) r.Ue();              // idr_pic_id
    if (sequence.picOrderCntType == 0) f.pocLsb = r.Bits(sequence.log2MaxPocLsb);
  }
  f.valid = !r.failed() && f.sliceType <= 9;
  return f;
}

}  // namespace norvdiag
