#pragma once
// Turns an RBSP into the payload of a NAL unit: emulation-prevention bytes
// (00 00 0x with x <= 3 becomes 00 00 03 0x), and a final 03 when the payload
// would end in 00 00 (which the next start code would otherwise extend).
// Pairs of zero bytes are searched a block of words at a time, and the runs
// between escapes are copied in bulk.
#include <cstddef>
#include <cstdint>

// Bytes of start code (00 00 00 01) plus the one-byte NAL header.
constexpr size_t kNalPrefixSize = 5;

// Largest payload EscapeRbsp can make of `rbspSize` bytes.
constexpr size_t MaxEscapedSize(size_t rbspSize) { return rbspSize + rbspSize / 2 + 1; }

// Index of the first byte in rbsp[from, size) that needs an escape byte in
// front of it, counting zero bytes from `from` on; size when there is none.
size_t FindEscapePoint(const uint8_t* rbsp, size_t size, size_t from);

// Writes the escaped payload to dst (room for MaxEscapedSize(size) bytes,
// not overlapping rbsp) and returns its length.
size_t EscapeRbsp(const uint8_t* rbsp, size_t size, uint8_t* dst);

struct NalView {
  const uint8_t* data;
  size_t size;
};

// Room a NAL unit of an RBSP of rbspSize bytes may need.
constexpr size_t MaxNalSize(size_t rbspSize) { return kNalPrefixSize + MaxEscapedSize(rbspSize); }

// The NAL unit of the RBSP stored at buffer + kNalPrefixSize. When nothing
// needs escaping, the prefix goes in front of it in place and the unit is
// `buffer` itself; otherwise the unit is built in `spare`
// (MaxNalSize(rbspSize) bytes).
NalView PackNal(uint8_t* buffer, size_t rbspSize, int nalRefIdc, int nalType, uint8_t* spare);

// Start code and NAL header (forbidden_zero_bit 0) into dst[0, kNalPrefixSize).
void WriteNalPrefix(uint8_t* dst, int nalRefIdc, int nalType);
