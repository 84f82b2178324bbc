/*
 * Checks the H.264 NAL packing helpers by their results: the bytes EscapeRbsp writes, the
 * positions FindEscapePoint returns and the buffer PackNal chooses. Small helpers pass a byte
 * vector through the packer, so the fixed table and the random data go through the same code.
 * Expected payloads are either written out by hand or checked by undoing the escapes with a
 * separate routine. PackNal needs room for the prefix ahead of the RBSP, and its result points
 * into either that buffer or the spare one, so both must outlive it.
 */
#include "encoder/h264/nal_packer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The 8 extra bytes keep out[size] readable even when the result fills the whole bound, and the
// 0xEE fill reveals a write just past the end.
Bytes Escape(const Bytes& rbsp) {
  Bytes out(MaxEscapedSize(rbsp.size()) + 8, 0xEE);
  const size_t size = EscapeRbsp(rbsp.data(), rbsp.size(), out.data());
  EXPECT_LE(size, MaxEscapedSize(rbsp.size()));
  EXPECT_EQ(out[size], 0xEE) << "wrote past its result";
  out.resize(size);
  return out;
}

// Whether PackNal could use the RBSP as its payload unchanged.
bool PacksInPlace(const Bytes& rbsp) {
  Bytes buffer(kNalPrefixSize);
  buffer.insert(buffer.end(), rbsp.begin(), rbsp.end());
  Bytes spare(MaxNalSize(rbsp.size()));
  // The size passed leaves out the prefix: a 4-byte RBSP is passed as 4, although buffer holds
  // kNalPrefixSize bytes more.
  return PackNal(buffer.data(), rbsp.size(), 3, 1, spare.data()).data == buffer.data();
}

// What a decoder does: drop each 03 that follows 00 00.
Bytes Unescape(const Bytes& payload) {
  Bytes out;
  int zeros = 0;
  for (uint8_t b : payload) {
    if (zeros >= 2 && b == 3) {
      // The count starts afresh after a dropped byte: 00 00 03 00 00 03 01 gives 00 00 00 00 01,
      // with both 03 bytes gone.
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// No 00 00 00, 00 00 01 or 00 00 02; 00 00 03 only as an escape (followed
// by 00..03 or the end); no final zero.
void ExpectCleanPayload(const Bytes& payload) {
  // Adding to i, rather than subtracting from the unsigned size(), keeps payloads shorter than two
  // bytes from wrapping the bound.
  for (size_t i = 0; i + 2 < payload.size(); ++i) {
    if (payload[i] != 0 || payload[i + 1] != 0) continue;
    ASSERT_GE(payload[i + 2], 3) << "at " << i;
    if (payload[i + 2] == 3 && i + 3 < payload.size()) ASSERT_LE(payload[i + 3], 3) << "at " << i;
  }
  if (!payload.empty()) EXPECT_NE(payload.back(), 0);
}

struct EscapeCase {
  Bytes rbsp;
  Bytes payload;
};

TEST(NalPacker, EscapesEveryForbiddenPattern) {
  const EscapeCase cases[] = {
      {{}, {}},
      {{0x00, 0x00, 0x00, 0x80}, {0x00, 0x00, 0x03, 0x00, 0x80}},
      {{0x00, 0x00, 0x01, 0x80}, {0x00, 0x00, 0x03, 0x01, 0x80}},
      {{0x00, 0x00, 0x02, 0x80}, {0x00, 0x00, 0x03, 0x02, 0x80}},
      {{0x00, 0x00, 0x03, 0x80}, {0x00, 0x00, 0x03, 0x03, 0x80}},
      {{0x00, 0x00, 0x04, 0x80}, {0x00, 0x00, 0x04, 0x80}},
      {{0x00, 0x01, 0x00, 0x01}, {0x00, 0x01, 0x00, 0x01}},
      {{0x12, 0x00, 0x00, 0x00, 0x00, 0x01}, {0x12, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03, 0x01}},
      // Counting restarts after an escape: 00 00 03 00 | 01 needs nothing more.
      {{0x00, 0x00, 0x00, 0x01}, {0x00, 0x00, 0x03, 0x00, 0x01}},
      // Trailing zeros (cabac_zero_word style) get a final 03.
      {{0x80, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x03}},
      {{0x80, 0x00, 0x00, 0x00, 0x00}, {0x80, 0x00, 0x00, 0x03, 0x00, 0x00, 0x03}},
      {{0x80, 0x00}, {0x80, 0x00}},
      // A long zero run, crossing 8-byte words.
      {Bytes(8, 0x00), {0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3}},
      // Patterns straddling a word boundary after a clean word.
      {{1, 2, 3, 4, 5, 6, 7, 0, 0, 2, 9}, {1, 2, 3, 4, 5, 6, 7, 0, 0, 3, 2, 9}},
      {{1, 2, 3, 4, 5, 6, 0, 0, 0, 9, 9}, {1, 2, 3, 4, 5, 6, 0, 0, 3, 0, 9, 9}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 1, 9, 9, 9, 9, 9, 0, 0, 3},
       {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 3, 1, 9, 9, 9, 9, 9, 0, 0, 3, 3}},
  };
  for (const EscapeCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.rbsp));
    EXPECT_EQ(Escape(c.rbsp), c.payload);
    // Equal payload and RBSP mean that no byte was inserted, so {0x80, 0x00} must stay in place
    // while {0x80, 0x00, 0x00} must not.
    EXPECT_EQ(PacksInPlace(c.rbsp), c.payload == c.rbsp);
  }
}

TEST(NalPacker, RandomZeroHeavyDataRoundTrips) {
  // The fixed seed gives the same inputs on every run, so a failing round can be repeated.
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    Bytes rbsp(rng() % 70);
    for (uint8_t& b : rbsp) {
      const uint32_t r = rng() % 8;
      // Half the bytes are 0, three in eight are drawn from 0..3 and one in eight is arbitrary,
      // which makes escapes frequent even in short inputs.
      b = r < 4 ? 0 : r < 7 ? static_cast<uint8_t>(rng() % 4) : static_cast<uint8_t>(rng());
    }
    // A single trailing zero gets no escape, so leaving it would fail the final-zero check in
    // ExpectCleanPayload.
    if (!rbsp.empty() && rbsp.back() == 0) rbsp.back() = 0x80;  // a real RBSP ends with its stop bit
    const Bytes payload = Escape(rbsp);
    SCOPED_TRACE(::testing::PrintToString(rbsp));
    ExpectCleanPayload(payload);
    ASSERT_EQ(Unescape(payload), rbsp);
    ASSERT_EQ(PacksInPlace(rbsp), payload == rbsp);
  }
}

TEST(NalPacker, FindsAPatternAtEveryOffsetOfALongCleanRun) {
  // The search skips clean blocks of 8 and 32 bytes; a pattern may start
  // or straddle anywhere in them. Lone zeros on the way must not count.
  for (size_t at = 0; at + 3 <= 100; ++at) {
    Bytes rbsp(100, 0x55);
    for (size_t lone = 1; lone < rbsp.size(); lone += 5) rbsp[lone] = 0;
    rbsp[at] = 0;
    rbsp[at + 1] = 0;
    rbsp[at + 2] = 0x01;
    if (at + 3 < rbsp.size()) rbsp[at + 3] = 0x55;
    // A lone zero right before the pattern would make three zeros in a row and move the answer to
    // at + 1; at = 2 meets the one at index 1.
    if (at >= 1) rbsp[at - 1] = 0x55;
    // The result is the index of the byte that needs a 03 before it, not the start of the zeros.
    EXPECT_EQ(FindEscapePoint(rbsp.data(), rbsp.size(), 0), at + 2) << at;
    const Bytes payload = Escape(rbsp);
    ASSERT_EQ(payload.size(), rbsp.size() + 1) << at;
    EXPECT_EQ(Unescape(payload), rbsp) << at;
  }
}

TEST(NalPacker, FindEscapePointStartsCountingAtFrom) {
  const Bytes data = {0x00, 0x00, 0x01, 0x00, 0x00, 0x02};
  EXPECT_EQ(FindEscapePoint(data.data(), data.size(), 0), 2u);
  // From 2 the first zero pair is not counted, so the 01 passes and the 02 at index 5 is found.
  // From 4 only one zero precedes that 02, and the data's size is returned for no match.
  EXPECT_EQ(FindEscapePoint(data.data(), data.size(), 2), 5u);
  EXPECT_EQ(FindEscapePoint(data.data(), data.size(), 4), data.size());
}

TEST(NalPacker, PackNalUsesTheBufferInPlaceWhenNothingNeedsEscaping) {
  Bytes buffer(kNalPrefixSize, 0xEE);
  const Bytes rbsp = {0x67, 0x42, 0x00, 0x1F, 0x80};
  buffer.insert(buffer.end(), rbsp.begin(), rbsp.end());
  Bytes spare(MaxNalSize(rbsp.size()), 0xEE);
  const NalView nal = PackNal(buffer.data(), rbsp.size(), 3, 7, spare.data());
  EXPECT_EQ(nal.data, buffer.data());
  // The header byte is (3 << 5) | 7 = 0x67; the second 0x67 is the first RBSP byte.
  EXPECT_EQ(Bytes(nal.data, nal.data + nal.size), (Bytes{0, 0, 0, 1, 0x67, 0x67, 0x42, 0x00, 0x1F, 0x80}));
  EXPECT_EQ(spare[0], 0xEE);
}

TEST(NalPacker, PackNalBuildsAnEscapedUnitInSpare) {
  const Bytes cases[] = {
      {0x11, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x01, 0x80},
      {0x00, 0x00, 0x02},
      {0x80, 0x00, 0x00},  // only the final 03
  };
  for (const Bytes& rbsp : cases) {
    SCOPED_TRACE(::testing::PrintToString(rbsp));
    Bytes buffer(kNalPrefixSize, 0xEE);
    buffer.insert(buffer.end(), rbsp.begin(), rbsp.end());
    Bytes spare(MaxNalSize(rbsp.size()), 0xEE);
    const NalView nal = PackNal(buffer.data(), rbsp.size(), 2, 1, spare.data());
    EXPECT_EQ(nal.data, spare.data());
    // Here the header is (2 << 5) | 1 = 0x41.
    Bytes expected = {0, 0, 0, 1, 0x41};
    const Bytes payload = Escape(rbsp);
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(Bytes(nal.data, nal.data + nal.size), expected);
  }
}

TEST(NalPacker, NalHeaderByte) {
  uint8_t prefix[kNalPrefixSize];
  WriteNalPrefix(prefix, 3, 5);
  EXPECT_EQ(Bytes(prefix, prefix + kNalPrefixSize), (Bytes{0, 0, 0, 1, 0x65}));
  WriteNalPrefix(prefix, 0, 6);
  EXPECT_EQ(prefix[4], 0x06);
}

}  // namespace
