/*
 * Builds two small RBSPs with the bit writer; start code, NAL header and escaping are left to the
 * caller.
 */
#include "encoder/h264/delimiter_and_sei.h"

#include <cstring>

#include "encoder/h264/bit_writer.h"

namespace {
constexpr uint32_t kUserDataUnregistered = 5;
}  // namespace

size_t WriteAccessUnitDelimiter(int primaryPicType, uint8_t* rbsp, size_t capacity) {
  BitWriter bits(rbsp, capacity);
  // Type 1 becomes 001, then the stop bit and zeros: one byte, 0x30.
  bits.PutBits(static_cast<uint32_t>(primaryPicType), 3);
  bits.PutTrailingBits();
  return bits.Ok() ? bits.Size() : 0;
}

size_t WriteUserDataSei(const uint8_t (&uuid)[16], const char* text, uint8_t* rbsp, size_t capacity) {
  BitWriter bits(rbsp, capacity);
  bits.PutBits(kUserDataUnregistered, 8);  // payloadType
  size_t size = sizeof uuid + std::strlen(text);
  // Size 300 is written as 0xFF, 45, and 255 as 0xFF, 0, since the last byte must be below 255.
  for (; size >= 255; size -= 255) bits.PutBits(0xFF, 8);
  bits.PutBits(static_cast<uint32_t>(size), 8);  // payloadSize, its last byte
  bits.PutBytes(uuid, sizeof uuid);
  bits.PutBytes(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
  bits.PutTrailingBits();
  return bits.Ok() ? bits.Size() : 0;
}
