/*
 * Collects bits in a 64-bit accumulator and moves whole bytes to the caller's buffer. Errors are
 * sticky: writing may go on after one, and the caller checks Ok() once at the end.
 */
#include "encoder/h264/bit_writer.h"

#include <cstring>

void BitWriter::PutBits(uint32_t value, int count) {
  if (count <= 0) return;
  const uint64_t mask = count >= 32 ? 0xFFFFFFFFull : ((1ull << count) - 1);
  // Fewer than 8 bits wait here, so 32 more make at most 39 and cannot overflow.
  pending_ = (pending_ << count) | (value & mask);
  pendingBits_ += count;
  Flush();
}

void BitWriter::Flush() {
  while (pendingBits_ >= 8) {
    pendingBits_ -= 8;
    const uint8_t byte = static_cast<uint8_t>(pending_ >> pendingBits_);
    if (size_ < cap_)
      buf_[size_++] = byte;
    else
      ok_ = false;
  }
  pending_ &= (1ull << pendingBits_) - 1;
}

void BitWriter::PutUe(uint32_t value) {
  // The code is value + 1, which would wrap to 0 here.
  if (value == 0xFFFFFFFFu) {
    ok_ = false;
    return;
  }
  const uint32_t code = value + 1;
  int length = 0;
  while ((code >> length) > 1) ++length;
  // Value 4 has code 101, so two zeros go first: 00101.
  PutBits(0, length);
  PutBits(code, length + 1);
}

void BitWriter::PutSe(int32_t value) {
  // 1, -1, 2, -2, ... map to 1, 2, 3, 4, ...
  const int64_t v = value;
  // Computed in 64 bits because INT32_MIN maps to 2^32, which is refused below.
  const uint64_t code = static_cast<uint64_t>(v > 0 ? 2 * v - 1 : -2 * v);
  if (code > 0xFFFFFFFEull) {
    ok_ = false;
    return;
  }
  PutUe(static_cast<uint32_t>(code));
}

void BitWriter::AlignWithZeros() {
  if (pendingBits_ != 0) PutBits(0, 8 - pendingBits_);
}

void BitWriter::PutTrailingBits() {
  PutBit(true);
  AlignWithZeros();
}

void BitWriter::PutBytes(const uint8_t* data, size_t size) {
  uint8_t* dst = ReserveBytes(size);
  if (dst != nullptr && size != 0) std::memcpy(dst, data, size);
}

uint8_t* BitWriter::ReserveBytes(size_t size) {
  // Subtracting avoids an overflow of size_ + size; size_ never exceeds cap_.
  if (pendingBits_ != 0 || cap_ - size_ < size) {
    ok_ = false;
    return nullptr;
  }
  uint8_t* dst = buf_ + size_;
  size_ += size;
  return dst;
}
