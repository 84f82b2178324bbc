/*
 * Serialises the sequence and picture parameter sets bit by bit, in the field order the H.264
 * syntax fixes; a field added, dropped or moved shifts everything after it. One value,
 * log2MaxPocLsb, decides between streams with and without B pictures, and the profile, picture
 * order type and VUI reordering limits follow it together. The slice header must agree with the
 * flags set here, since they decide which fields a decoder expects in a slice.
 */
#include "encoder/h264/parameter_sets.h"

#include "encoder/h264/bit_writer.h"

namespace {

constexpr int kProfileBaseline = 66;
constexpr int kProfileMain = 77;

bool Reorders(const SequenceValues& values) { return values.log2MaxPocLsb != 0; }

void WriteVui(const SequenceValues& values, BitWriter& bits) {
  const VuiAspect& aspect = values.aspect;
  bits.PutBit(aspect.aspectRatioIdc != 0);  // aspect_ratio_info_present_flag
  if (aspect.aspectRatioIdc != 0) {
    bits.PutBits(static_cast<uint32_t>(aspect.aspectRatioIdc), 8);
    // 255 is Extended_SAR, the one value followed by an explicit width and height.
    if (aspect.aspectRatioIdc == 255) {
      bits.PutBits(aspect.sarWidth, 16);
      bits.PutBits(aspect.sarHeight, 16);
    }
  }
  bits.PutBit(false);  // overscan_info_present_flag
  bits.PutBit(false);  // video_signal_type_present_flag
  bits.PutBit(false);  // chroma_loc_info_present_flag
  const VuiTiming& timing = values.timing;
  bits.PutBit(timing.present);  // timing_info_present_flag
  if (timing.present) {
    // A tick is a field period in H.264, so the frame rate is timeScale / (2 * numUnitsInTick).
    bits.PutBits(timing.numUnitsInTick, 32);
    bits.PutBits(timing.timeScale, 32);
    bits.PutBit(true);  // fixed_frame_rate_flag
  }
  bits.PutBit(false);                    // nal_hrd_parameters_present_flag
  bits.PutBit(false);                    // vcl_hrd_parameters_present_flag
  bits.PutBit(false);                    // pic_struct_present_flag
  bits.PutBit(true);                     // bitstream_restriction_flag
  bits.PutBit(true);                     // motion_vectors_over_pic_boundaries_flag
  bits.PutUe(0);                         // max_bytes_per_pic_denom: no limit
  bits.PutUe(0);                         // max_bits_per_mb_denom: no limit
  bits.PutUe(15);                        // log2_max_mv_length_horizontal
  bits.PutUe(15);                        // log2_max_mv_length_vertical
  bits.PutUe(Reorders(values) ? 1 : 0);  // max_num_reorder_frames: a B picture waits for no other
  bits.PutUe(static_cast<uint32_t>(MaxDecFrameBuffering(values)));
}

}  // namespace

int MaxDecFrameBuffering(const SequenceValues& values) { return Reorders(values) ? 2 : 1; }

size_t WriteSequenceParameterSet(const SequenceValues& values, uint8_t* rbsp, size_t capacity) {
  BitWriter bits(rbsp, capacity);
  if (Reorders(values)) {
    bits.PutBits(kProfileMain, 8);
    bits.PutBits(0x40, 8);  // constraint_set1: main, 4 reserved zeros
  } else {
    bits.PutBits(kProfileBaseline, 8);
    // constraint_set0 and set1 (no FMO, ASO or redundant slices), 4 reserved zeros.
    bits.PutBits(0xC0, 8);
  }
  bits.PutBits(static_cast<uint32_t>(values.levelIdc), 8);
  bits.PutUe(0);  // seq_parameter_set_id
  // Coded as the value minus 4, so log2MaxFrameNum must be at least 4; a smaller one would wrap to
  // a huge unsigned number. The slice header must write frame_num with the same width.
  bits.PutUe(static_cast<uint32_t>(values.log2MaxFrameNum - 4));
  if (Reorders(values)) {
    bits.PutUe(0);  // pic_order_cnt_type: pic_order_cnt_lsb in every slice
    bits.PutUe(static_cast<uint32_t>(values.log2MaxPocLsb - 4));
  } else {
    bits.PutUe(2);  // pic_order_cnt_type: order follows frame_num
  }
  // With room for one reference, a new reference picture pushes out the one before it.
  bits.PutUe(1);       // max_num_ref_frames
  bits.PutBit(false);  // gaps_in_frame_num_value_allowed_flag
  // For 1920x1080 the grid is 120 x 68, coded as 119 and 67. Its 1088 rows are 8 too many, which
  // makes cropBottom 4 units of 2 rows.
  bits.PutUe(static_cast<uint32_t>(values.widthInMbs - 1));
  bits.PutUe(static_cast<uint32_t>(values.heightInMbs - 1));
  bits.PutBit(true);  // frame_mbs_only_flag
  bits.PutBit(true);  // direct_8x8_inference_flag
  const bool cropping = values.cropRight != 0 || values.cropBottom != 0;
  bits.PutBit(cropping);
  if (cropping) {
    bits.PutUe(0);  // left
    bits.PutUe(static_cast<uint32_t>(values.cropRight));
    bits.PutUe(0);  // top
    bits.PutUe(static_cast<uint32_t>(values.cropBottom));
  }
  bits.PutBit(true);  // vui_parameters_present_flag
  WriteVui(values, bits);
  bits.PutTrailingBits();
  // Checked once, after the last field, so the writes above need no checks of their own.
  return bits.Ok() ? bits.Size() : 0;
}

size_t WritePictureParameterSet(uint8_t* rbsp, size_t capacity) {
  BitWriter bits(rbsp, capacity);
  bits.PutUe(0);       // pic_parameter_set_id
  bits.PutUe(0);       // seq_parameter_set_id
  bits.PutBit(false);  // entropy_coding_mode_flag: CAVLC
  bits.PutBit(false);  // bottom_field_pic_order_in_frame_present_flag
  bits.PutUe(0);       // num_slice_groups_minus1
  bits.PutUe(0);       // num_ref_idx_l0_default_active_minus1
  bits.PutUe(0);       // num_ref_idx_l1_default_active_minus1
  bits.PutBit(false);  // weighted_pred_flag
  bits.PutBits(0, 2);  // weighted_bipred_idc
  bits.PutSe(0);       // pic_init_qp_minus26
  bits.PutSe(0);       // pic_init_qs_minus26
  bits.PutSe(0);       // chroma_qp_index_offset
  // Without this flag a decoder would not expect disable_deblocking_filter_idc in the slice header
  // and would misread what follows.
  bits.PutBit(true);   // deblocking_filter_control_present_flag: slices turn it off
  bits.PutBit(false);  // constrained_intra_pred_flag
  bits.PutBit(false);  // redundant_pic_cnt_present_flag
  bits.PutTrailingBits();
  return bits.Ok() ? bits.Size() : 0;
}
