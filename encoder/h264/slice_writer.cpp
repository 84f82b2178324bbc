#include "encoder/h264/slice_writer.h"

#include "encoder/h264/bit_writer.h"

namespace {

constexpr ExpGolombCode kMbTypeIPcmInI = UeCode(25);
constexpr ExpGolombCode kMbTypeIPcmInP = UeCode(30);
constexpr ExpGolombCode kMbTypeIPcmInB = UeCode(48);
constexpr ExpGolombCode kNoSkip = UeCode(0);
// All slices of the picture are of the type.
constexpr uint32_t kSliceTypeP = 5;
constexpr uint32_t kSliceTypeB = 6;
constexpr uint32_t kSliceTypeI = 7;

// mb_type and the PCM samples of one macroblock; false when out of room.
bool PutPcmMacroblock(BitWriter& bits, ExpGolombCode mbType, const I420Geometry& g, const uint8_t* frame, int mb,
                      uint8_t* keep) {
  bits.PutCode(mbType);
  bits.AlignWithZeros();  // pcm_alignment_zero_bit
  uint8_t* pcm = bits.ReserveBytes(kPcmSamplesPerMb);
  if (pcm == nullptr) return false;
  CopyMacroblock(g, frame, mb % g.widthInMbs, mb / g.widthInMbs, pcm, keep);
  return true;
}

}  // namespace

void WriteSliceHeader(BitWriter& bits, const SliceHeaderValues& v) {
  const bool idr = v.kind == PictureKind::kIdr;
  const bool b = v.kind == PictureKind::kB;
  bits.PutUe(static_cast<uint32_t>(v.firstMb));
  bits.PutUe(idr ? kSliceTypeI : b ? kSliceTypeB : kSliceTypeP);
  bits.PutUe(0);  // pic_parameter_set_id
  // Only the low bits are sent: with log2MaxFrameNum 4, frame 17 goes out as 1.
  bits.PutBits(v.frameNum & ((1u << v.log2MaxFrameNum) - 1), v.log2MaxFrameNum);
  if (idr) bits.PutUe(v.idrPicId);
  if (v.log2MaxPocLsb != 0) bits.PutBits(v.pocLsb & ((1u << v.log2MaxPocLsb) - 1), v.log2MaxPocLsb);
  if (b) bits.PutBit(true);  // direct_spatial_mv_pred_flag; no macroblock is predicted
  if (!idr) {
    bits.PutBit(false);         // num_ref_idx_active_override_flag
    bits.PutBit(false);         // ref_pic_list_modification_flag_l0
    if (b) bits.PutBit(false);  // ref_pic_list_modification_flag_l1
  }
  // dec_ref_pic_marking, for reference pictures (nal_ref_idc != 0) only.
  if (idr) {
    bits.PutBit(false);  // no_output_of_prior_pics_flag
    bits.PutBit(false);  // long_term_reference_flag
  } else if (!b) {
    bits.PutBit(false);  // adaptive_ref_pic_marking_mode_flag: sliding window
  }
  bits.PutSe(0);  // slice_qp_delta
  bits.PutUe(1);  // disable_deblocking_filter_idc: off, lossless needs no filter
}

void WritePcmSliceData(BitWriter& bits, const I420Geometry& g, const uint8_t* frame, int firstMb, int endMb,
                       PictureKind kind) {
  const bool b = kind == PictureKind::kB;
  for (int mb = firstMb; mb < endMb; ++mb) {
    if (b) bits.PutCode(kNoSkip);  // mb_skip_run
    if (!PutPcmMacroblock(bits, b ? kMbTypeIPcmInB : kMbTypeIPcmInI, g, frame, mb, nullptr)) return;
  }
}

void WritePSliceData(BitWriter& bits, const I420Geometry& g, const uint8_t* frame, uint8_t* reference, int firstMb,
                     int endMb) {
  uint32_t skipRun = 0;
  for (int mb = firstMb; mb < endMb;) {
    const int mbX = mb % g.widthInMbs;
    const int mbY = mb / g.widthInMbs;
    // The row shortcut needs a row that starts here and ends within the slice. With 4 macroblocks
    // per row, range 0 to 8 and only macroblock 5 changed, row 0 adds 4 and macroblock 4 makes it
    // 5; that run precedes the PCM macroblock, and a final run of 2 ends the slice.
    if (mbX == 0 && mb + g.widthInMbs <= endMb && MacroblockRowUnchanged(g, frame, reference, mbY)) {
      skipRun += static_cast<uint32_t>(g.widthInMbs);
      mb += g.widthInMbs;
      continue;
    }
    // P_Skip uses a predicted motion vector, which stays zero because the neighbours are
    // themselves skipped or PCM, so the decoder copies the same place.
    if (MacroblockUnchanged(g, frame, reference, mbX, mbY)) {
      ++skipRun;
      ++mb;
      continue;
    }
    bits.PutUe(skipRun);  // mb_skip_run
    skipRun = 0;
    if (!PutPcmMacroblock(bits, kMbTypeIPcmInP, g, frame, mb, reference)) return;
    ++mb;
  }
  // A run of 0 must not be written after a final PCM macroblock: the decoder would take it as a
  // sign that another macroblock follows.
  if (skipRun != 0) bits.PutUe(skipRun);
}
