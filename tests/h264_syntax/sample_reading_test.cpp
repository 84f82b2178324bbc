// How a sample is read before its units are placed: the start code must have
// its type byte within the first ten bytes, only the low five bits count, a
// sample beginning with a slice is taken whole, and a slice starts its
// picture exactly when first_mb_in_slice is 0.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "common/h264/nal_types.h"
#include "common/h264/sample_reading.h"
#include "common/h264/slice_header.h"
#include "common/h264/start_codes.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A 20-byte sample with 00 00 01 at `at`, the byte after it `nalHeader`; the
// fill's high bit set, so a slice there starts at macroblock 0.
Bytes StartCodeAt(size_t at, uint8_t nalHeader) {
  Bytes b(20, 0xD5);
  b[at] = 0;
  b[at + 1] = 0;
  b[at + 2] = 1;
  if (at + 3 < b.size()) b[at + 3] = nalHeader;
  return b;
}

enum class Seen { Continuation, Sps, Pps, Delimiter, Opening, PictureStart, FurtherSlice, Trailing };

Seen FirstUnit(const uint8_t* bytes, size_t n) {
  h264::SampleReading r = h264::ReadSample(bytes, n);
  if (r.kind == h264::SampleKind::Continuation) return Seen::Continuation;
  int type = h264::NalTypeOf(bytes[r.firstHeader]);
  switch (h264::RoleOfType(type)) {
    case h264::NalRole::ParameterSet:
      return type == h264::kNalSps ? Seen::Sps : Seen::Pps;
    case h264::NalRole::Delimiter:
      return Seen::Delimiter;
    case h264::NalRole::Opening:
      return Seen::Opening;
    case h264::NalRole::Slice: {
      EXPECT_EQ(r.kind, h264::SampleKind::WholeSlice);
      h264::SliceHeader slice =
          h264::ParseSliceHeader(bytes + r.firstHeader, n - r.firstHeader, h264::ParameterSetTable());
      return slice.firstInPicture ? Seen::PictureStart : Seen::FurtherSlice;
    }
    default:
      return Seen::Trailing;
  }
}

TEST(ReadSample, ReadsTheLowFiveBitsAfterTheFirstStartCodeInTheWindow) {
  const Bytes at7 = StartCodeAt(7, 0x67);
  struct Case {
    Bytes bytes;
    Seen seen;
  } cases[] = {
      {{0, 0, 0, 1, 0x67}, Seen::Sps},
      {{0, 0, 0, 1, 0x68}, Seen::Pps},
      {{0, 0, 0, 1, 0x27}, Seen::Sps},
      {{0, 0, 0, 1, 0x28}, Seen::Pps},
      {{0, 0, 0, 1, 0x65}, Seen::PictureStart},
      {{0, 0, 0, 1, 0x41}, Seen::PictureStart},
      {{0, 0, 0, 1, 0x06}, Seen::Opening},
      {{0, 0, 0, 1, 0x0E}, Seen::Opening},
      {{0, 0, 0, 1, 0x09}, Seen::Delimiter},
      {{0, 0, 1, 0x67}, Seen::Sps},
      {{0, 0, 1}, Seen::Continuation},
      {StartCodeAt(6, 0x67), Seen::Sps},
      {at7, Seen::Continuation},
      // Ten bytes exactly: the type byte at offset 10 would lie outside.
      {Bytes(at7.begin(), at7.begin() + 10), Seen::Continuation},
      {Bytes(9, 0x00), Seen::Continuation},
      // first_mb_in_slice: its ue(v) code begins with 1 exactly when it is 0.
      {{0, 0, 0, 1, 0x65, 0x88}, Seen::PictureStart},
      {{0, 0, 0, 1, 0x41, 0x9A}, Seen::PictureStart},
      {{0, 0, 0, 1, 0x41, 0x7F}, Seen::FurtherSlice},
      {{0, 0, 1, 0x65, 0x20}, Seen::FurtherSlice},
      // The first-mb byte may lie past the ten-byte window.
      {StartCodeAt(6, 0x41), Seen::PictureStart},
      {{0, 0, 0, 1, 0x0A}, Seen::Trailing},
      {{0, 0, 0, 1, 0x0C, 0xFF}, Seen::Trailing},
      // Unspecified and reserved types never begin an access unit.
      {{0, 0, 0, 1, 0x00}, Seen::Trailing},
      {{0, 0, 0, 1, 0x18}, Seen::Trailing},
      {{0, 0, 0, 1, 0x1F}, Seen::Trailing},
  };
  for (const Case& c : cases) {
    // A heap copy of exactly n bytes, so a read past the sample is caught.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(FirstUnit(exact.get(), c.bytes.size()), c.seen) << ::testing::PrintToString(c.bytes);
  }
  const Bytes fourByteStartCode{0, 0, 0, 1, 0x67};
  EXPECT_EQ(h264::ReadSample(fourByteStartCode.data(), 5).firstHeader, 4u);
}

// Annex B lets any number of zero bytes precede a start code: a sample that
// is zeros up to its first start code begins there, however long the run;
// one that begins with other bytes keeps the ten-byte window.
TEST(ReadSample, ASampleOfZerosUpToAStartCodeBeginsAtItWhateverTheRunsLength) {
  auto zerosThen = [](uint8_t first, size_t zeros, const Bytes& rest) {
    Bytes b(zeros, 0);
    if (first != 0) b.insert(b.begin(), first);
    b.insert(b.end(), rest.begin(), rest.end());
    return b;
  };
  struct Case {
    Bytes bytes;
    Seen seen;
    size_t firstHeader;
  } cases[] = {
      {zerosThen(0, 12, {0, 0, 0, 1, 0x67, 0x42}), Seen::Sps, 16},
      {zerosThen(0, 11, {1, 0x65, 0x88}), Seen::PictureStart, 12},
      {zerosThen(0, 400, {1, 0x09, 0xF0}), Seen::Delimiter, 401},
      {zerosThen(0, 8, {1, 0x41, 0x7F}), Seen::FurtherSlice, 9},
      // A 01 with no type byte after it, or a run of nothing but zeros.
      {zerosThen(0, 12, {1}), Seen::Continuation, 13},
      {Bytes(30, 0), Seen::Continuation, 30},
      // A single zero before the 01 makes no start code.
      {Bytes{0, 1, 0x67}, Seen::Continuation, 3},
      // Another byte first: only the window counts.
      {zerosThen(0xAA, 12, {1, 0x67, 0x42}), Seen::Continuation, 16},
  };
  for (const Case& c : cases) {
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size()]);
    std::memcpy(exact.get(), c.bytes.data(), c.bytes.size());
    EXPECT_EQ(FirstUnit(exact.get(), c.bytes.size()), c.seen) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(h264::ReadSample(exact.get(), c.bytes.size()).firstHeader, c.firstHeader)
        << ::testing::PrintToString(c.bytes);
  }
}

TEST(NextStartCode, FindsEveryStartCodeWithItsTypeByteInsideTheBytes) {
  const Bytes units{0, 0, 0, 1, 0x67, 0xA1, 0, 0, 1, 0x68, 0xA2, 0, 0, 1};
  EXPECT_EQ(h264::NextStartCode(units.data(), 0, units.size()), 1u);
  EXPECT_EQ(h264::NextStartCode(units.data(), 2, units.size()), 6u);
  // 00 00 01 as the last three bytes has no type byte: no start code.
  EXPECT_EQ(h264::NextStartCode(units.data(), 7, units.size()), units.size());
  const Bytes ones{1, 1, 0, 1, 0, 0, 0, 1, 0x41};
  EXPECT_EQ(h264::NextStartCode(ones.data(), 0, 9), 5u);
  EXPECT_EQ(h264::NextStartCode(ones.data(), 6, 9), 9u);
  EXPECT_EQ(h264::NextStartCode(ones.data(), 0, 3), 3u);
}

}  // namespace
