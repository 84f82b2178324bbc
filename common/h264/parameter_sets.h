// What the project reads of sequence and picture parameter sets: their ids,
// the fields a slice header's layout depends on, and what picture order
// counts and the reorder delay need. Each parser takes the unit from its NAL
// header byte on, emulation prevention still in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace h264 {

constexpr int kMaxSpsId = 31;
constexpr int kMaxPpsId = 255;

struct SequenceFields {
  bool valid = false;  // every field below read, each within H.264's range, of a known profile
  int spsId = -1;      // -1 when not even the id could be read
  uint32_t profileIdc = 0;
  bool separateColourPlane = false;
  int log2MaxFrameNum = 4;
  int picOrderCntType = 0;
  int log2MaxPocLsb = 4;
  bool deltaPicOrderAlwaysZero = false;
  bool frameMbsOnly = true;
  uint32_t constraintFlags = 0;  // the byte after profile_idc
  uint32_t levelIdc = 0;
  int chromaFormatIdc = 1;
  int chromaArrayType = 1;  // chroma_format_idc, or 0 with separate colour planes
  int bitDepthLuma = 8;
  int bitDepthChroma = 8;
  // The picture's size after cropping; 0 until read.
  uint32_t width = 0;
  uint32_t height = 0;
  // The coded size in macroblocks (PicWidthInMbs, FrameHeightInMbs); 0 until read.
  uint32_t widthMbs = 0;
  uint32_t frameHeightMbs = 0;
  uint32_t maxNumRefFrames = 0;
  // pic_order_cnt_type 1: the offsets, and their running sums over the cycle
  // (offsetSums[i] adds offset_for_ref_frame[0..i]).
  int32_t offsetForNonRefPic = 0;
  int32_t offsetForTopToBottomField = 0;
  uint32_t refFramesInPocCycle = 0;
  std::array<int32_t, 256> offsetSums{};
  // The VUI's sample aspect ratio; 0 when the stream does not say.
  uint32_t sarWidth = 0;
  uint32_t sarHeight = 0;
  // From the VUI's bitstream_restriction; -1 when the stream does not say.
  int maxNumReorderFrames = -1;
  int maxDecFrameBuffering = -1;
};

struct PictureFields {
  bool valid = false;  // both ids and the flags below read
  int ppsId = -1;
  int spsId = -1;
  bool entropyCodingMode = false;
  bool bottomFieldPicOrderInFramePresent = false;
  // The fields slice headers need up to dec_ref_pic_marking; read when
  // `complete` is set.
  bool complete = false;
  uint32_t numRefIdxDefault[2] = {1, 1};  // num_ref_idx_l0/l1_default_active_minus1 + 1
  bool weightedPred = false;
  uint32_t weightedBipredIdc = 0;
  bool redundantPicCntPresent = false;
};

SequenceFields ParseSequenceFields(const uint8_t* unit, size_t size);

// The pictures a decoder may hold back before output: the VUI's
// max_num_reorder_frames, or what H.264 infers when the VUI does not say
// (E.2.1): 0 for the intra profiles, else MaxDpbFrames of the level and
// size (A.3.1, Table A-1), 16 when those are unknown.
int ReorderDelayOf(const SequenceFields& sequence);
PictureFields ParsePictureFields(const uint8_t* unit, size_t size);

// The parsed sets of a stream, by id, the latest of each id winning.
class ParameterSetTable {
 public:
  // Takes an SPS or PPS unit; other units are ignored.
  void Take(const uint8_t* unit, size_t size);
  // Null unless a valid PPS of that id and a valid SPS of its reference are known.
  const PictureFields* Picture(int ppsId) const;
  const SequenceFields* SequenceOf(const PictureFields& picture) const;

 private:
  SequenceFields sequences_[kMaxSpsId + 1];
  PictureFields pictures_[kMaxPpsId + 1];
};

}  // namespace h264
