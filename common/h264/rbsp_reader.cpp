/*
 * Every read goes through Bit, which calls NextByte when the current byte is used up, so emulation
 * prevention and the end of data are handled in one place.
 */
#include "common/h264/rbsp_reader.h"

namespace h264 {

uint32_t RbspReader::Bits(int count) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) value = (value << 1) | Bit();
  return value;
}

uint32_t RbspReader::Ue() {
  int zeros = 0;
  while (Bit() == 0) {
    if (failed_ || ++zeros > 31) {
      failed_ = true;
      return 0;
    }
  }
  // The bits 00101 have two leading zeros, giving 3 + 1 = 4.
  return ((1u << zeros) - 1) + Bits(zeros);
}

int32_t RbspReader::Se() {
  uint32_t code = Ue();
  // Odd codes are positive and even ones negative or zero: 3 gives 2, 4 gives -2.
  return (code & 1) ? static_cast<int32_t>(code / 2 + 1) : -static_cast<int32_t>(code / 2);
}

uint32_t RbspReader::Bit() {
  if (bit_ == 0 && !NextByte()) return 0;
  --bit_;
  return (current_ >> bit_) & 1;
}

bool RbspReader::NextByte() {
  if (pos_ < size_ && zeros_ >= 2 && data_[pos_] == 3) {
    ++pos_;
    zeros_ = 0;
  }
  if (pos_ >= size_) {
    failed_ = true;
    return false;
  }
  current_ = data_[pos_++];
  zeros_ = current_ == 0 ? zeros_ + 1 : 0;
  bit_ = 8;
  return true;
}

}  // namespace h264
