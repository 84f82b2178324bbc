// What the project reads of sequence and picture parameter sets: their ids,
// and the fields a slice header's layout depends on. Each parser takes the
// unit from its NAL header byte on, emulation prevention still in.
#pragma once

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
};

struct PictureFields {
  bool valid = false;  // both ids and the flags below read
  int ppsId = -1;
  int spsId = -1;
  bool entropyCodingMode = false;
  bool bottomFieldPicOrderInFramePresent = false;
};

SequenceFields ParseSequenceFields(const uint8_t* unit, size_t size);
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
