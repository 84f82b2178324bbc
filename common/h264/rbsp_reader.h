// Reads the raw byte sequence payload of a NAL unit bit by bit, taking the
// emulation-prevention bytes (00 00 03) out as it goes. Reading past the end
// yields zeros and marks the reader failed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h264 {

class RbspReader {
 public:
  RbspReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

  bool failed() const { return failed_; }
  // Syntax that cannot be right: what follows is not to be trusted either.
  void Fail() { failed_ = true; }

  uint32_t Bits(int count);
  bool Flag() { return Bits(1) != 0; }
  // Exp-Golomb codes; a code longer than 32 bits fails the reader.
  uint32_t Ue();
  int32_t Se();

 private:
  uint32_t Bit();
  bool NextByte();

  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
  int zeros_ = 0;
  uint8_t current_ = 0;
  int bit_ = 0;
  bool failed_ = false;
};

}  // namespace h264
