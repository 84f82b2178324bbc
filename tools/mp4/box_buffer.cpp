/*
 * Serialises MP4 boxes into one growing byte vector, most significant byte first. Open reserves a
 * size field and Close fills it in, so a box must be closed after its whole content, nested boxes
 * included.
 */
#include "tools/mp4/box_buffer.h"

namespace mp4 {

void BoxBuffer::U16(uint16_t value) {
  U8(static_cast<uint8_t>(value >> 8));
  U8(static_cast<uint8_t>(value));
}

void BoxBuffer::U32(uint32_t value) {
  U16(static_cast<uint16_t>(value >> 16));
  U16(static_cast<uint16_t>(value));
}

void BoxBuffer::U64(uint64_t value) {
  U32(static_cast<uint32_t>(value >> 32));
  U32(static_cast<uint32_t>(value));
}

void BoxBuffer::FourCc(const char (&type)[5]) { Bytes(reinterpret_cast<const uint8_t*>(type), 4); }

size_t BoxBuffer::Open(const char (&type)[5]) {
  // An offset, not a pointer: later appends may reallocate the vector.
  const size_t start = bytes_.size();
  U32(0);
  FourCc(type);
  return start;
}

size_t BoxBuffer::OpenFull(const char (&type)[5], uint8_t version, uint32_t flags) {
  const size_t start = Open(type);
  // Version 1 with flags 3 is written as 01 00 00 03.
  U32((uint32_t{version} << 24) | (flags & 0xFFFFFF));
  return start;
}

// The writer's limit on samples keeps every box it builds far below 4 GiB.
void BoxBuffer::Close(size_t start) {
  // The size includes the 8-byte header: start 100 and end 124 give 24, stored as 00 00 00 18.
  const uint32_t size = static_cast<uint32_t>(bytes_.size() - start);
  bytes_[start] = static_cast<uint8_t>(size >> 24);
  bytes_[start + 1] = static_cast<uint8_t>(size >> 16);
  bytes_[start + 2] = static_cast<uint8_t>(size >> 8);
  bytes_[start + 3] = static_cast<uint8_t>(size);
}

}  // namespace mp4
