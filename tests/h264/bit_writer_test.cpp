/*
 * Writes values through BitWriter into small buffers and compares the bits that come out with
 * strings of '0' and '1' worked out by hand. The coding tests go through Written, which runs one
 * write, pads to a whole byte and cuts the padding off again with BitString. The remaining tests
 * use a writer directly, since they look at byte positions or at Ok(), which turns false when
 * something does not fit or cannot be coded.
 */
#include "encoder/h264/bit_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// The first `bits` bits of data as '0'/'1'.
std::string BitString(const std::vector<uint8_t>& data, size_t bits) {
  std::string s;
  // Bits are read highest first, as H.264 stores them: i = 9 takes byte 1 shifted right by 6.
  for (size_t i = 0; i < bits; ++i) s += ((data[i / 8] >> (7 - i % 8)) & 1) ? '1' : '0';
  return s;
}

// Runs `write`, pads with zeros, and returns the bits written before padding
// (the padding must be zeros too).
std::string Written(const std::function<void(BitWriter&)>& write, size_t expectedBits) {
  // The fill 0xAA is neither all zeros nor all ones, so bits the writer leaves untouched show up
  // in the comparison. Sixteen bytes leave room for the longest case, 68 bits.
  std::vector<uint8_t> buffer(16, 0xAA);
  BitWriter bits(buffer.data(), buffer.size());
  write(bits);
  bits.AlignWithZeros();
  EXPECT_TRUE(bits.Ok());
  // Size() counts the padded byte as well: 9 expected bits make 2 bytes.
  EXPECT_EQ(bits.Size(), (expectedBits + 7) / 8);
  const std::string all = BitString(buffer, bits.Size() * 8);
  EXPECT_EQ(all.substr(expectedBits), std::string(all.size() - expectedBits, '0')) << "padding";
  return all.substr(0, expectedBits);
}

struct UeCase {
  uint32_t value;
  std::string bits;
};

TEST(BitWriter, WritesUnsignedExpGolomb) {
  // A value v is coded as v + 1 in binary, led by one zero fewer than it has digits: 25 gives 26 =
  // 11010, so four zeros and 9 bits in all.
  const UeCase cases[] = {
      {0, "1"},
      {1, "010"},
      {2, "011"},
      {3, "00100"},
      {6, "00111"},
      {7, "0001000"},
      {25, "000011010"},
      {30, "000011111"},
      {254, "000000011111111"},
      {65534, std::string(15, '0') + std::string(16, '1')},
      {0xFFFFFFFEu, std::string(31, '0') + std::string(32, '1')},
  };
  for (const UeCase& c : cases) {
    EXPECT_EQ(Written([&](BitWriter& b) { b.PutUe(c.value); }, c.bits.size()), c.bits) << c.value;
    const ExpGolombCode code = UeCode(c.value);
    // The 63-bit code of 0xFFFFFFFE goes through PutUe only; PutCode is tried with codes of up to
    // 32 bits.
    if (code.length <= 32) EXPECT_EQ(Written([&](BitWriter& b) { b.PutCode(code); }, c.bits.size()), c.bits) << c.value;
  }
}

TEST(BitWriter, WritesSignedExpGolomb) {
  // Positive v maps to 2v - 1 and the others to -2v before the unsigned coding: -26 becomes 52,
  // coded as 53 = 110101 after five zeros.
  const std::pair<int32_t, std::string> cases[] = {
      {0, "1"},      {1, "010"},   {-1, "011"},          {2, "00100"},
      {-2, "00101"}, {3, "00110"}, {-26, "00000110101"}, {INT32_MAX, std::string(31, '0') + std::string(31, '1') + "0"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Written([&](BitWriter& b) { b.PutSe(c.first); }, c.second.size()), c.second) << c.first;
}

TEST(BitWriter, MixesFixedWidthFieldsAcrossByteBoundaries) {
  // The 32-bit field starts at bit 34, so it touches five bytes, two of them in part.
  const std::string expected = "101" + std::string(30, '0') + "1" + std::string(32, '1') + "0" + "1";
  EXPECT_EQ(Written(
                [](BitWriter& b) {
                  b.PutBits(5, 3);
                  b.PutBits(1, 31);
                  b.PutBits(0xFFFFFFFFu, 32);
                  b.PutBits(0, 0);
                  b.PutBit(false);
                  b.PutBits(0xFFFFFFFFu, 1);  // only the lowest bit counts
                },
                expected.size()),
            expected);
}

TEST(BitWriter, TrailingBitsAndRawBytes) {
  std::vector<uint8_t> buffer(8, 0xEE);
  BitWriter bits(buffer.data(), buffer.size());
  bits.PutBits(0x5, 3);    // 101
  bits.PutTrailingBits();  // 1 0000 -> 1011 0000
  EXPECT_TRUE(bits.IsAligned());
  bits.PutTrailingBits();  // a whole byte 1000 0000 when aligned
  const uint8_t raw[] = {0x00, 0x01, 0xFF};
  bits.PutBytes(raw, sizeof raw);
  ASSERT_TRUE(bits.Ok());
  ASSERT_EQ(bits.Size(), 5u);
  EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 5),
            (std::vector<uint8_t>{0xB0, 0x80, 0x00, 0x01, 0xFF}));
  EXPECT_EQ(buffer[5], 0xEE);
}

TEST(BitWriter, RefusesRawBytesOffByteBoundary) {
  uint8_t buffer[4] = {};
  BitWriter bits(buffer, sizeof buffer);
  bits.PutBit(true);
  EXPECT_EQ(bits.ReserveBytes(1), nullptr);
  EXPECT_FALSE(bits.Ok());
}

TEST(BitWriter, OverflowIsRememberedAndNothingIsWrittenPastTheEnd) {
  // The fourth byte is a guard: the writers are told of three bytes only.
  uint8_t buffer[4] = {0, 0, 0, 0x77};
  BitWriter bits(buffer, 3);
  // Filling the buffer to its last bit is not yet an overflow.
  bits.PutBits(0xFFFFFF, 24);
  EXPECT_TRUE(bits.Ok());
  bits.PutBits(1, 8);
  EXPECT_FALSE(bits.Ok());
  EXPECT_EQ(buffer[3], 0x77);

  BitWriter room(buffer, 3);
  EXPECT_NE(room.ReserveBytes(3), nullptr);
  EXPECT_EQ(room.ReserveBytes(1), nullptr);
  EXPECT_FALSE(room.Ok());
}

TEST(BitWriter, RefusesValuesExpGolombCannotCarry) {
  uint8_t buffer[16];
  BitWriter ue(buffer, sizeof buffer);
  // v + 1 would be 2^32, which needs 33 bits. INT32_MIN below maps to 2^32 and is out of range for
  // the same reason.
  ue.PutUe(0xFFFFFFFFu);
  EXPECT_FALSE(ue.Ok());
  BitWriter se(buffer, sizeof buffer);
  se.PutSe(INT32_MIN);
  EXPECT_FALSE(se.Ok());
}

}  // namespace
