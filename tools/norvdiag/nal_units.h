// Annex B byte streams as the encoder filter delivers them: where the NAL
// units of one media sample begin, how long their start codes are, and the
// few header fields the diagnosis needs. Pure code, built natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norvdiag {

enum NalType : int {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalDelimiter = 9,
};

struct NalUnit {
  int startCodeBytes;   // 3 (00 00 01) or 4 (00 00 00 01)
  int type;             // nal_unit_type, the low five bits of the header byte
  const uint8_t* data;  // the header byte and the payload, emulation prevention still in
  size_t size;
};

// The NAL units of one sample, in order. Bytes before the first start code
// are not a NAL unit; a sample without any start code gives none.
std::vector<NalUnit> SplitNalUnits(const uint8_t* bytes, size_t size);

// Whether the sample has a start code whose following byte lies within its
// first ten bytes: the library looks no further, and takes any other sample
// whole as the continuation of the unit before it.
bool StartCodeInFirstTenBytes(const uint8_t* bytes, size_t size);

// What a unit does to the access unit the library is assembling: H.264's
// first units of an access unit begin a new one (an opening, or a picture's
// first slice), the rest continue it.
enum class UnitRole { ParameterSet, Opening, PictureStart, Continuation };
UnitRole RoleOf(const NalUnit& nal);

// What a picture's decoding order depends on, from its SPS.
struct SequenceFields {
  bool valid = false;
  int log2MaxFrameNum = 4;
  int picOrderCntType = 0;
  int log2MaxPocLsb = 4;
  bool frameMbsOnly = true;
};

// The fields of a slice header up to pic_order_cnt_lsb.
struct SliceFields {
  bool valid = false;
  uint32_t firstMbInSlice = 0;
  uint32_t sliceType = 0;  // 0..9; type % 5 == 1 is a B slice
  uint32_t pocLsb = 0;     // only with pic_order_cnt_type 0
};

SequenceFields ParseSequenceFields(const NalUnit& sps);
SliceFields ParseSliceFields(const NalUnit& slice, const SequenceFields& sequence);

inline bool IsBSlice(const SliceFields& slice) { return slice.sliceType % 5 == 1; }

}  // namespace norvdiag
