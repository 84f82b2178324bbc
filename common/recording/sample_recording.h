// The recording format of an encoder filter's output samples, exactly as
// they were delivered, so that a stream from a user's machine can be replayed
// here (little-endian):
//   8 bytes "NORVREC1";
//   per sample: uint32 length, uint32 flags (SampleFlag), uint32 after (input
//   pictures the filter had received when it delivered the sample), int64
//   start, int64 stop (100 ns units; 0 without times), then length bytes.
// Pure code: norvdiag writes it, the stand-in filter replays it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace recording {

inline constexpr char kMagic[8] = {'N', 'O', 'R', 'V', 'R', 'E', 'C', '1'};
inline constexpr size_t kSampleHeaderBytes = 4 + 4 + 4 + 8 + 8;

enum SampleFlag : uint32_t {
  kSyncPoint = 1u << 0,
  kTimed = 1u << 1,
  kDiscontinuity = 1u << 2,
};
inline constexpr uint32_t kKnownFlags = kSyncPoint | kTimed | kDiscontinuity;

struct Sample {
  uint32_t flags = 0;
  uint32_t after = 0;
  int64_t start = 0;
  int64_t stop = 0;
  std::vector<uint8_t> bytes;
};

bool StartsAsRecording(const uint8_t* bytes, size_t size);

// The header in front of a sample's `length` bytes of data, with the
// sample's flags, after, start and stop (its own bytes are not read): a
// writer that streams the file writes kMagic once, then this and the data
// for each sample as it comes.
std::array<uint8_t, kSampleHeaderBytes> SampleHeader(const Sample& fields, uint32_t length);

// The whole file. May throw std::bad_alloc.
std::vector<uint8_t> SerializeRecording(const std::vector<Sample>& samples);

enum class ParseResult {
  kOk,
  kNotARecording,   // no "NORVREC1" in front
  kTruncated,       // a sample's header or bytes run past the end
  kUnknownFlags,    // flag bits the format does not define
  kAfterDecreases,  // a sample claims fewer input pictures than the one before
};

// Fills *samples only on kOk. May throw std::bad_alloc.
ParseResult ParseRecording(const uint8_t* bytes, size_t size, std::vector<Sample>* samples);

}  // namespace recording
