/*
 * Turns a list of samples into one byte buffer and back, handling integers byte by byte so that
 * the layout does not depend on the machine's byte order. Both directions walk the header fields
 * in the same order, so a change to one needs the same change in the other. Parsing fills a local
 * list and hands it over only when the whole input has passed.
 */
#include "common/recording/sample_recording.h"

#include <cstring>
#include <utility>

namespace recording {

namespace {

void PutLittle(std::vector<uint8_t>& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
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

std::vector<uint8_t> SerializeRecording(const std::vector<Sample>& samples) {
  size_t total = sizeof kMagic;
  for (const Sample& s : samples) total += kSampleHeaderBytes + s.bytes.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  out.insert(out.end(), kMagic, kMagic + sizeof kMagic);
  for (const Sample& s : samples) {
    PutLittle(out, s.bytes.size(), 4);
    PutLittle(out, s.flags, 4);
    PutLittle(out, s.after, 4);
    PutLittle(out, static_cast<uint64_t>(s.start), 8);
    PutLittle(out, static_cast<uint64_t>(s.stop), 8);
    out.insert(out.end(), s.bytes.begin(), s.bytes.end());
  }
  return out;
}

ParseResult ParseRecording(const uint8_t* bytes, size_t size, std::vector<Sample>* samples) {
  if (!StartsAsRecording(bytes, size)) return ParseResult::kNotARecording;
  std::vector<Sample> parsed;
  size_t at = sizeof kMagic;
  while (at < size) {
    // at never passes size, so the subtraction cannot wrap. A header takes 28 bytes.
    if (size - at < kSampleHeaderBytes) return ParseResult::kTruncated;
    const uint8_t* header = bytes + at;
    const uint64_t length = GetLittle(header, 4);
    Sample s;
    s.flags = static_cast<uint32_t>(GetLittle(header + 4, 4));
    s.after = static_cast<uint32_t>(GetLittle(header + 8, 4));
    s.start = static_cast<int64_t>(GetLittle(header + 12, 8));
    s.stop = static_cast<int64_t>(GetLittle(header + 20, 8));
    at += kSampleHeaderBytes;
    // Compared with what remains, not added to at, so a huge length cannot overflow: with 10 bytes
    // left, 11 is refused.
    if (size - at < length) return ParseResult::kTruncated;
    if ((s.flags & ~kKnownFlags) != 0) return ParseResult::kUnknownFlags;
    // Equal counts pass, since several samples may follow the same input picture.
    if (!parsed.empty() && s.after < parsed.back().after) return ParseResult::kAfterDecreases;
    s.bytes.assign(bytes + at, bytes + at + length);
    at += length;
    parsed.push_back(std::move(s));
  }
  *samples = std::move(parsed);
  return ParseResult::kOk;
}

}  // namespace recording
