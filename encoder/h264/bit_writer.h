#pragma once
// MSB-first bit writer for H.264 RBSP syntax (u(n), ue(v), se(v)) into a
// caller-owned buffer. Writing past the capacity is refused and remembered
// (Ok() turns false), so a frame that does not fit is never half-trusted.
#include <cstddef>
#include <cstdint>

// ue(v) code of a constant, for PutBits on hot paths: ue(25) is 000011010.
struct ExpGolombCode {
  uint32_t bits;
  int length;
};
constexpr ExpGolombCode UeCode(uint32_t value) {
  const uint64_t code = static_cast<uint64_t>(value) + 1;
  int leading = 0;
  while ((code >> (leading + 1)) != 0) ++leading;
  return {static_cast<uint32_t>(code), 2 * leading + 1};
}

class BitWriter {
 public:
  BitWriter(uint8_t* buffer, size_t capacity) : buf_(buffer), cap_(capacity) {}

  // The lowest `count` bits of value, most significant first; count 0..32.
  void PutBits(uint32_t value, int count);
  void PutBit(bool bit) { PutBits(bit ? 1u : 0u, 1); }
  void PutCode(ExpGolombCode code) { PutBits(code.bits, code.length); }
  // Exp-Golomb codes; PutUe accepts 0 .. 2^32 - 2.
  void PutUe(uint32_t value);
  void PutSe(int32_t value);
  // Zero bits up to the next byte boundary (pcm_alignment_zero_bit).
  void AlignWithZeros();
  // rbsp_trailing_bits: a one, then zeros to the byte boundary.
  void PutTrailingBits();
  // Raw bytes; only on a byte boundary.
  void PutBytes(const uint8_t* data, size_t size);
  // Room for `size` raw bytes written directly by the caller; null when
  // not aligned or the buffer is too small. The bytes count as written.
  uint8_t* ReserveBytes(size_t size);

  bool IsAligned() const { return pendingBits_ == 0; }
  bool Ok() const { return ok_; }
  // Whole bytes written so far (pending bits of a partial byte excluded).
  size_t Size() const { return size_; }

 private:
  void Flush();

  uint8_t* buf_;
  size_t cap_;
  size_t size_ = 0;
  uint64_t pending_ = 0;  // low pendingBits_ bits not yet stored
  int pendingBits_ = 0;   // always < 8 between calls
  bool ok_ = true;
};
