// What comes before the samples in the file: its type box, then the header
// of the media data box that the samples follow, whose size is known only at
// the end. The header always takes 16 bytes, so it can be filled in without
// moving a sample.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "tools/mp4/box_buffer.h"

namespace mp4 {

constexpr size_t kMediaDataHeaderBytes = 16;

// ftyp: 'isom' with the brands of an AVC track in an MP4 file.
void AppendFileType(BoxBuffer& out);

// For `payload` bytes of samples: an 8-byte 'free' box and the 'mdat' with a
// 32-bit size while that fits, else the 'mdat' alone with a 64-bit size.
std::array<uint8_t, kMediaDataHeaderBytes> MediaDataHeader(uint64_t payload);

}  // namespace mp4
