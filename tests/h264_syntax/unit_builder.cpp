/*
 * Writes H.264 syntax fields bit by bit and wraps them as complete NAL units for the tests.
 * Parameter sets and slices are first built as a raw payload in a stack buffer, closed with
 * trailing bits, and then given a start code, header byte and emulation prevention by one shared
 * helper. Units of other types skip the bit writer and hold plain filler. The set and slice
 * builders must agree on field widths and on which optional fields exist, because a slice can only
 * be read through the sets it names.
 */
#include "tests/h264_syntax/unit_builder.h"

#include "encoder/h264/bit_writer.h"
#include "encoder/h264/nal_packer.h"

namespace unit_builder {

namespace {

// The buffers do not grow with SliceShape::payload, so a slice's header fields and payload
// together have to fit in this many bytes.
constexpr size_t kRbspRoom = 256;

Bytes Pack(int nalRefIdc, int type, const uint8_t* rbsp, size_t size, StartCode code) {
  Bytes unit = code == StartCode::Four ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  // nal_ref_idc sits in bits 5 and 6 above the five type bits: 3 and 7 give 0x67, 3 and 5 give
  // 0x65.
  unit.push_back(static_cast<uint8_t>((nalRefIdc << 5) | type));
  // Sized for the worst case first, then cut down to the length EscapeRbsp returns.
  Bytes payload(MaxEscapedSize(size));
  payload.resize(EscapeRbsp(rbsp, size, payload.data()));
  unit.insert(unit.end(), payload.begin(), payload.end());
  return unit;
}

}  // namespace

Bytes Sps(uint32_t id, uint32_t pocType, StartCode code) {
  uint8_t rbsp[kRbspRoom];
  BitWriter bits(rbsp, sizeof rbsp);
  bits.PutBits(66, 8);    // profile_idc: baseline
  bits.PutBits(0xC0, 8);  // constraint flags
  bits.PutBits(30, 8);    // level_idc
  bits.PutUe(id);
  bits.PutUe(0);  // log2_max_frame_num_minus4
  bits.PutUe(pocType);
  // POC type 2 has no fields of its own, so neither branch writes anything for it.
  if (pocType == 0) bits.PutUe(0);  // log2_max_pic_order_cnt_lsb_minus4
  if (pocType == 1) {
    bits.PutBit(true);  // delta_pic_order_always_zero_flag
    bits.PutSe(0);      // offset_for_non_ref_pic
    bits.PutSe(0);      // offset_for_top_to_bottom_field
    bits.PutUe(0);      // num_ref_frames_in_pic_order_cnt_cycle
  }
  bits.PutUe(1);                    // max_num_ref_frames
  bits.PutBit(false);               // gaps_in_frame_num_value_allowed_flag
  bits.PutUe(1);                    // pic_width_in_mbs_minus1
  bits.PutUe(1);                    // pic_height_in_map_units_minus1
  // With frames only, a slice header has no field_pic_flag after frame_num, and Slice writes none.
  bits.PutBit(true);                // frame_mbs_only_flag
  bits.PutBit(true);                // direct_8x8_inference_flag
  bits.PutBit(false);               // frame_cropping_flag
  bits.PutBit(false);               // vui_parameters_present_flag
  bits.PutTrailingBits();
  return Pack(3, 7, rbsp, bits.Size(), code);
}

Bytes Pps(uint32_t id, uint32_t spsId, StartCode code) {
  uint8_t rbsp[kRbspRoom];
  BitWriter bits(rbsp, sizeof rbsp);
  bits.PutUe(id);
  bits.PutUe(spsId);
  bits.PutBit(false);  // entropy_coding_mode_flag
  bits.PutBit(false);  // bottom_field_pic_order_in_frame_present_flag
  bits.PutUe(0);       // num_slice_groups_minus1
  bits.PutUe(0);       // num_ref_idx_l0_default_active_minus1
  bits.PutUe(0);       // num_ref_idx_l1_default_active_minus1
  bits.PutBit(false);  // weighted_pred_flag
  bits.PutBits(0, 2);  // weighted_bipred_idc
  bits.PutSe(0);       // pic_init_qp_minus26
  bits.PutSe(0);       // pic_init_qs_minus26
  bits.PutSe(0);       // chroma_qp_index_offset
  bits.PutBit(true);   // deblocking_filter_control_present_flag
  bits.PutBit(false);  // constrained_intra_pred_flag
  bits.PutBit(false);  // redundant_pic_cnt_present_flag
  bits.PutTrailingBits();
  return Pack(3, 8, rbsp, bits.Size(), code);
}

Bytes Slice(const SliceShape& shape, StartCode code) {
  uint8_t rbsp[kRbspRoom];
  BitWriter bits(rbsp, sizeof rbsp);
  bits.PutUe(shape.firstMb);
  bits.PutUe(shape.sliceType);
  bits.PutUe(shape.ppsId);
  // Four bits match the log2 value of 4 that Sps declares; the mask wraps larger numbers, so 17 is
  // written as 1.
  bits.PutBits(shape.frameNum & 15, 4);
  if (shape.idr) bits.PutUe(shape.idrPicId);
  // Written unconditionally, so these slices fit an SPS with POC type 0.
  bits.PutBits(shape.pocLsb & 15, 4);
  bits.PutTrailingBits();
  for (size_t i = 0; i < shape.payload; ++i) bits.PutBits(0xA5, 8);
  // An IDR slice ignores shape.nalRefIdc and uses 3, since H.264 forbids 0 there.
  return Pack(shape.idr ? 3 : shape.nalRefIdc, shape.idr ? 5 : 1, rbsp, bits.Size(), code);
}

Bytes Unit(uint8_t header, size_t size, StartCode code) {
  Bytes unit = code == StartCode::Four ? Bytes{0, 0, 0, 1} : Bytes{0, 0, 1};
  unit.push_back(header);
  // Size counts the header, so 2 gives one filler byte; 0 and 1 both give the header alone.
  unit.insert(unit.end(), size > 0 ? size - 1 : 0, 0x5A);
  return unit;
}

Bytes Join(const std::vector<Bytes>& parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace unit_builder
