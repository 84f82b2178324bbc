#include "stream/nal_units.h"

#include <cstring>

namespace {

constexpr int32_t kScanWindow = 10;
constexpr uint8_t kNalTypeMask = 0x1F;
constexpr uint8_t kFirstPayloadBit = 0x80;

}  // namespace

int FindStartCode(const uint8_t* bytes, int32_t n) {
  int32_t window = n < kScanWindow ? n : kScanWindow;
  for (int32_t i = 0; i + 3 < window; ++i) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i;
  }
  return -1;
}

// memchr finds the candidate 01 bytes; only they are checked for the two zeros.
int32_t NextStartCode(const uint8_t* bytes, int32_t from, int32_t n) {
  for (int32_t i = from; n - i > 3;) {
    const void* one = std::memchr(bytes + i + 2, 1, static_cast<size_t>(n - 1 - (i + 2)));
    if (one == nullptr) return n;
    int32_t at = static_cast<int32_t>(static_cast<const uint8_t*>(one) - bytes);
    if (bytes[at - 1] == 0 && bytes[at - 2] == 0) return at - 2;
    i = at - 1;
  }
  return n;
}

NalRole RoleOfUnit(const uint8_t* bytes, int32_t header, int32_t end) {
  switch (bytes[header] & kNalTypeMask) {
    case 7:
      return NalRole::Sps;
    case 8:
      return NalRole::Pps;
    case 9:
      return NalRole::Delimiter;
    case 6:   // SEI
    case 13:  // SPS extension
    case 14:  // prefix NAL unit
    case 15:  // subset SPS
    case 16:  // depth parameter set
    case 17:
    case 18:
      return NalRole::Opening;
    case 1:
    case 2:
    case 5:
      // A slice cut off after its header byte is taken as a picture's first.
      if (header + 1 < end && (bytes[header + 1] & kFirstPayloadBit) == 0) return NalRole::PictureContinuation;
      return NalRole::PictureStart;
    case 3:  // data partitions B and C follow their partition A
    case 4:
    case 10:  // end of sequence
    case 11:  // end of stream
    case 12:  // filler data
    case 19:  // auxiliary slice
    case 20:  // slice extensions of a further view or layer
    case 21:
      return NalRole::PictureContinuation;
    default:
      // Unspecified and reserved types begin frames, as every unit once did.
      return NalRole::PictureStart;
  }
}

bool IsSliceHeader(uint8_t header) {
  uint8_t type = header & kNalTypeMask;
  return type >= 1 && type <= 5;
}
