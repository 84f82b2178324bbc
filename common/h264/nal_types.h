// NAL unit types and the part each plays when a stream is cut into access
// units (H.264 7.4.1.2.3).
#pragma once

#include <cstdint>

namespace h264 {

enum NalType : int {
  kNalUnspecified = 0,
  kNalSlice = 1,
  kNalPartitionA = 2,
  kNalPartitionB = 3,
  kNalPartitionC = 4,
  kNalIdrSlice = 5,
  kNalSei = 6,
  kNalSps = 7,
  kNalPps = 8,
  kNalDelimiter = 9,
  kNalEndOfSequence = 10,
  kNalEndOfStream = 11,
  kNalFiller = 12,
  kNalSpsExtension = 13,
  kNalPrefix = 14,
  kNalSubsetSps = 15,
  kNalDepthParameterSet = 16,
  kNalAuxiliarySlice = 19,
  kNalSliceExtension = 20,
  kNalDepthSliceExtension = 21,
};

inline int NalTypeOf(uint8_t header) { return header & 0x1F; }
inline int NalRefIdcOf(uint8_t header) { return (header >> 5) & 0x03; }

enum class NalRole {
  ParameterSet,  // SPS or PPS: may open an access unit
  Delimiter,     // always the first unit of an access unit
  Opening,       // SEI, SPS extension, prefix, subset SPS, 16-18: may open one
  Slice,         // a primary picture's slice with a header (1, 2, 5): may begin a picture
  PictureData,   // further coded data of the picture (3, 4, 19, 20, 21): never begins one
  Trailing,      // end of sequence or stream, filler, unspecified and reserved: never begins one
};

NalRole RoleOfType(int type);

// A unit that H.264 lets begin an access unit once the previous picture's
// last slice has gone by.
inline bool MayOpenAccessUnit(NalRole role) { return role == NalRole::ParameterSet || role == NalRole::Opening; }

}  // namespace h264
