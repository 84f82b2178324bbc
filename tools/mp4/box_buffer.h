// ISO BMFF boxes built in memory: big-endian fields, and boxes whose 32-bit
// size is filled in when they are closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mp4 {

class BoxBuffer {
 public:
  void U8(uint8_t value) { bytes_.push_back(value); }
  void U16(uint16_t value);
  void U32(uint32_t value);
  void U64(uint64_t value);
  void FourCc(const char (&type)[5]);
  void Bytes(const uint8_t* data, size_t n) { bytes_.insert(bytes_.end(), data, data + n); }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }

  // A box begins; the answer is its start, for Close.
  size_t Open(const char (&type)[5]);
  // A full box: a box with a version and 24 bits of flags.
  size_t OpenFull(const char (&type)[5], uint8_t version, uint32_t flags);
  void Close(size_t start);

  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
};

}  // namespace mp4
