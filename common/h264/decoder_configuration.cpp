/*
 * Builds the decoder configuration record that MP4-style H.264 carries, from the parameter sets
 * found in an Annex B stream. One pass collects the distinct SPS and PPS; the header fields then
 * come from the first SPS, followed by both lists. An empty vector means no record could be made.
 */
#include "common/h264/decoder_configuration.h"

#include <cstring>

#include "common/h264/nal_types.h"
#include "common/h264/parameter_sets.h"
#include "common/h264/start_codes.h"

namespace h264 {

namespace {

// Points into the caller's stream and owns nothing, so it lasts only as long as those bytes.
struct UnitBytes {
  const uint8_t* data;
  size_t size;
};

// Streams often repeat their sets. Only byte-identical ones are dropped, so different sets with
// the same id both stay, in order of first appearance.
void AddOnce(std::vector<UnitBytes>& units, UnitBytes unit) {
  for (const UnitBytes& known : units) {
    if (known.size == unit.size && std::memcmp(known.data, unit.data, unit.size) == 0) return;
  }
  units.push_back(unit);
}

void PutUnits(std::vector<uint8_t>& record, const std::vector<UnitBytes>& units) {
  for (const UnitBytes& unit : units) {
    // High byte first: a unit of 300 bytes is preceded by 01 2C.
    record.push_back(static_cast<uint8_t>(unit.size >> 8));
    record.push_back(static_cast<uint8_t>(unit.size));
    record.insert(record.end(), unit.data, unit.data + unit.size);
  }
}

// Every profile but baseline, main and extended: the record carries its
// chroma format and bit depths.
bool HasFormatFields(uint32_t profile) { return profile != 66 && profile != 77 && profile != 88; }

}  // namespace

std::vector<uint8_t> BuildDecoderConfiguration(const uint8_t* annexB, size_t size) {
  std::vector<UnitBytes> sps, pps;
  NalUnitReader reader(annexB, size);
  for (NalUnitSpan nal; reader.Next(nal);) {
    size_t end = UnitPayloadEnd(annexB, nal);
    // A unit without payload has no header byte to take a type from.
    if (end <= nal.header) continue;
    UnitBytes unit{annexB + nal.header, end - nal.header};
    int type = NalTypeOf(unit.data[0]);
    if (type != kNalSps && type != kNalPps) continue;
    if (unit.size > 0xFFFF) return {};  // the record's 16-bit length cannot state it
    AddOnce(type == kNalSps ? sps : pps, unit);
  }
  // The record counts SPS in five bits and PPS in eight.
  if (sps.empty() || pps.empty() || sps.size() > 31 || pps.size() > 255) return {};
  SequenceFields first = ParseSequenceFields(sps[0].data, sps[0].size);
  if (!first.valid) return {};
  // The low five bits of the last byte hold the SPS count and the upper three are reserved ones:
  // two sets give 0xE2.
  std::vector<uint8_t> record = {1,
                                 static_cast<uint8_t>(first.profileIdc),
                                 static_cast<uint8_t>(first.constraintFlags),
                                 static_cast<uint8_t>(first.levelIdc),
                                 0xFC | 3,  // lengthSizeMinusOne: four-byte lengths
                                 static_cast<uint8_t>(0xE0 | sps.size())};
  PutUnits(record, sps);
  record.push_back(static_cast<uint8_t>(pps.size()));
  PutUnits(record, pps);
  if (HasFormatFields(first.profileIdc)) {
    record.push_back(static_cast<uint8_t>(0xFC | first.chromaFormatIdc));
    // Depths are stored as the excess over 8 below five reserved one bits: 8-bit luma gives 0xF8,
    // 10-bit gives 0xFA.
    record.push_back(static_cast<uint8_t>(0xF8 | (first.bitDepthLuma - 8)));
    record.push_back(static_cast<uint8_t>(0xF8 | (first.bitDepthChroma - 8)));
    record.push_back(0);  // numOfSequenceParameterSetExt
  }
  return record;
}

}  // namespace h264
