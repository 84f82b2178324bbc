/*
 * Turns samples into the bytes of a recording and back, both directions going through one pair of
 * little-endian helpers, so the result does not depend on the machine's byte order.
 * SerializeRecording builds each header with SampleHeader; ParseRecording reads the same offsets
 * back and checks each sample before keeping it.
 */
#include "common/recording/sample_recording.h"

#include <cstring>
#include <utility>

namespace recording {

namespace {

// Returns the position after the last byte written, so calls chain. The value 0x0102 in 4 bytes
// becomes 02 01 00 00.
uint8_t* PutLittle(uint8_t* out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) *out++ = static_cast<uint8_t>(value >> (8 * i));
  return out;
}

uint64_t GetLittle(const uint8_t* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<uint64_t>(at[i]) << (8 * i);
  return value;
}

}  // namespace

bool StartsAsRecording(const uint8_t* bytes, size_t size) {
  return size >= sizeof kMagic && std::memcmp(bytes, kMagic, sizeof kMagic) == 0;
}

// The fields land at offsets 0, 4, 8, 12 and 20, 28 bytes in all; ParseRecording relies on the
// same places.
std::array<uint8_t, kSampleHeaderBytes> SampleHeader(const Sample& fields, uint32_t length) {
  std::array<uint8_t, kSampleHeaderBytes> header;
  uint8_t* at = PutLittle(header.data(), length, 4);
  at = PutLittle(at, fields.flags, 4);
  at = PutLittle(at, fields.after, 4);
  at = PutLittle(at, static_cast<uint64_t>(fields.start), 8);
  PutLittle(at, static_cast<uint64_t>(fields.stop), 8);
  return header;
}

std::vector<uint8_t> SerializeRecording(const std::vector<Sample>& samples) {
  size_t total = sizeof kMagic;
  for (const Sample& s : samples) total += kSampleHeaderBytes + s.bytes.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  for (const Sample& s : samples) {
    const auto header = SampleHeader(s, static_cast<uint32_t>(s.bytes.size()));
    out.insert(out.end(), header.begin(), header.end());
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  return out;
}

ParseResult ParseRecording(const uint8_t* bytes, size_t size, std::vector<Sample>* samples) {
  if (!StartsAsRecording(bytes, size)) return ParseResult::kNotARecording;
  std::vector<Sample> parsed;
  size_t at = sizeof kMagic;
  while (at < size) {
    // at never passes size, so the subtraction cannot wrap.
    if (size - at < kSampleHeaderBytes) return ParseResult::kTruncated;
    const uint8_t* header = bytes + at;
    const uint64_t length = GetLittle(header, 4);
    Sample s;
    s.flags = static_cast<uint32_t>(GetLittle(header + 4, 4));
    s.after = static_cast<uint32_t>(GetLittle(header + 8, 4));
    s.start = static_cast<int64_t>(GetLittle(header + 12, 8));
    s.stop = static_cast<int64_t>(GetLittle(header + 20, 8));
    at += kSampleHeaderBytes;
    // Compared with what remains, before the bytes are copied: a length of 100 with 40 bytes left
    // is truncated.
    if (size - at < length) return ParseResult::kTruncated;
    if ((s.flags & ~kKnownFlags) != 0) return ParseResult::kUnknownFlags;
    // Equal counts are accepted, as several samples may follow one input picture.
    if (!parsed.empty() && s.after < parsed.back().after) return ParseResult::kAfterDecreases;
    s.bytes.assign(bytes + at, bytes + at + length);
    at += length;
    parsed.push_back(std::move(s));
  }
  *samples = std::move(parsed);
  return ParseResult::kOk;
}

}  // namespace recording
