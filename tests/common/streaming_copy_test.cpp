#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/streaming_copy.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

}  // namespace

// Every size and misalignment of either side comes out byte for byte, and
// nothing around the destination is touched: below the streaming size, at it,
// and above it with heads and tails that are no whole line.
TEST(CopyToShared, CopiesEveryByteAndNothingBeyondWhateverTheAlignment) {
  const size_t sizes[] = {0,
                          1,
                          63,
                          4096,
                          kStreamingCopyLeast - 1,
                          kStreamingCopyLeast,
                          kStreamingCopyLeast + 1,
                          kStreamingCopyLeast + 63,
                          3110400,
                          3110400 + 17};
  for (size_t size : sizes) {
    for (size_t toOffset : {0u, 1u, 8u, 15u}) {
      for (size_t fromOffset : {0u, 3u}) {
        SCOPED_TRACE(testing::Message() << size << " bytes, to +" << toOffset << ", from +" << fromOffset);
        const std::vector<uint8_t> source = Pattern(size + fromOffset, static_cast<uint32_t>(size + toOffset));
        std::vector<uint8_t> target(kGuardBytes + toOffset + size + kGuardBytes, kGuard);
        // The vector's start is at least 8-aligned; an offset of 0 from a
        // 16-aligned point comes from rounding up.
        uint8_t* base = target.data() + kGuardBytes;
        CopyToShared(base + toOffset, source.data() + fromOffset, size);
        ASSERT_TRUE(std::equal(source.begin() + fromOffset, source.end(), base + toOffset));
        for (size_t i = 0; i < kGuardBytes + toOffset; ++i) ASSERT_EQ(target[i], kGuard) << "before, at " << i;
        for (size_t i = kGuardBytes + toOffset + size; i < target.size(); ++i) ASSERT_EQ(target[i], kGuard) << "after";
      }
    }
  }
}

// The pieces a caller streams may be shorter than the head that aligns the
// destination, or than one line.
TEST(StreamToShared, CopiesPiecesShorterThanAStoreOrALine) {
  for (size_t size : {0u, 1u, 7u, 15u, 16u, 17u, 63u, 64u, 65u, 200u}) {
    for (size_t toOffset : {0u, 1u, 8u, 15u}) {
      SCOPED_TRACE(testing::Message() << size << " bytes, to +" << toOffset);
      const std::vector<uint8_t> source = Pattern(size, static_cast<uint32_t>(size * 16 + toOffset));
      std::vector<uint8_t> target(16 + kGuardBytes + toOffset + size + kGuardBytes, kGuard);
      const uintptr_t raw = reinterpret_cast<uintptr_t>(target.data()) + kGuardBytes;
      const size_t begin = (16 - raw % 16) % 16 + kGuardBytes + toOffset;
      StreamToShared(target.data() + begin, source.data(), size);
      ASSERT_TRUE(std::equal(source.begin(), source.end(), target.begin() + begin));
      for (size_t i = 0; i < target.size(); ++i) {
        if (i < begin || i >= begin + size) ASSERT_EQ(target[i], kGuard) << "at " << i;
      }
    }
  }
}
