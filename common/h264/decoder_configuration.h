// The AVCDecoderConfigurationRecord (ISO/IEC 14496-15 5.3.3.1, the avcC of
// MP4 and Matroska) of a stream's parameter sets, built from them in Annex B
// form, as the library hands them out of band.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264 {

// The record of the SPS and PPS units in `annexB` (start codes, any other
// units ignored; a unit repeated byte for byte counts once), with four-byte
// lengths. The first SPS gives profile, compatibility and level. Empty when
// there is no readable SPS or no PPS, or a set is too long for the record.
std::vector<uint8_t> BuildDecoderConfiguration(const uint8_t* annexB, size_t size);

}  // namespace h264
