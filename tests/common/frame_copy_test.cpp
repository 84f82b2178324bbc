#include "common/frame_copy.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

#include "common/streaming_copy.h"
#include "tests/common/i420_reference.h"

namespace {

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;
constexpr size_t kAlignment = 16;

constexpr InputFormat kFormats[] = {InputFormat::kI420, InputFormat::kNV12, InputFormat::kYV12};

const char* Name(InputFormat format) {
  switch (format) {
    case InputFormat::kI420:
      return "I420";
    case InputFormat::kNV12:
      return "NV12";
    case InputFormat::kYV12:
      return "YV12";
  }
  return "?";
}

std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
  std::vector<uint8_t> bytes(n);
  for (uint8_t& b : bytes) {
    seed = seed * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(seed >> 24);
  }
  return bytes;
}

// A destination of bytes at a chosen distance from a 16-aligned address,
// with guard bytes on either side.
class GuardedTarget {
 public:
  GuardedTarget(size_t bytes, size_t misalignment)
      : storage_(kAlignment + kGuardBytes + misalignment + bytes + kGuardBytes, kGuard), bytes_(bytes) {
    const uintptr_t raw = reinterpret_cast<uintptr_t>(storage_.data()) + kGuardBytes;
    begin_ = (kAlignment - raw % kAlignment) % kAlignment + kGuardBytes + misalignment;
  }
  uint8_t* data() { return storage_.data() + begin_; }
  std::vector<uint8_t> Written() const {
    return std::vector<uint8_t>(storage_.begin() + begin_, storage_.begin() + begin_ + bytes_);
  }
  // The index of the first byte outside the destination that changed, or -1.
  long TouchedOutside() const {
    for (size_t i = 0; i < storage_.size(); ++i) {
      const bool inside = i >= begin_ && i < begin_ + bytes_;
      if (!inside && storage_[i] != kGuard) return static_cast<long>(i);
    }
    return -1;
  }

 private:
  std::vector<uint8_t> storage_;
  size_t begin_;
  size_t bytes_;
};

struct Size {
  int width, height;
};

}  // namespace

// The planes of odd sizes are truncated, so every format's frame is as long
// as the I420 planes of that size; w * h * 3 / 2 only for even sizes.
TEST(PackedFrameLength, IsTheYPlaneAndTwoTruncatedChromaPlanes) {
  struct Case {
    int width, height;
    size_t length;
  };
  const Case cases[] = {{1, 1, 1},
                        {2, 2, 6},
                        {3, 3, 11},
                        {5, 7, 47},
                        {4, 1, 4},
                        {1, 6, 6},
                        {17, 9, 217},
                        {1920, 1080, 3110400},
                        {1921, 1081, 3113401},
                        {3840, 2160, 12441600},
                        {0, 4, 0},
                        {4, 0, 0},
                        {-2, 4, 0},
                        {4, -2, 0},
                        {INT_MIN, 2, 0}};
  for (const Case& c : cases) {
    EXPECT_EQ(PackedFrameLength(c.width, c.height), c.length) << c.width << "x" << c.height;
  }
  // No int pair overflows it: in 32 bits the largest do not fit and are
  // refused, in 64 bits they do.
  const uint64_t largest = static_cast<uint64_t>(INT_MAX) * INT_MAX + 2ull * (INT_MAX / 2) * (INT_MAX / 2);
  EXPECT_EQ(PackedFrameLength(INT_MAX, INT_MAX), sizeof(size_t) < 8 ? 0 : static_cast<size_t>(largest));
  EXPECT_EQ(PackedFrameLength(65536, 65536), sizeof(size_t) < 8 ? 0 : static_cast<size_t>(65536ull * 65536 * 3 / 2));
}

// Every format, byte for byte as the plain conversion gives it, whatever the
// alignment of either side, and nothing written beyond the frame: sizes whose
// chroma is shorter than one SSE2 step, one that is whole steps, edges of
// every length, both sides of the size that streams, a streamed frame whose
// V plane cannot be aligned with its U plane (chroma not a multiple of 16),
// and 1080p.
TEST(CopyFrameToI420, MatchesThePlainConversionWhateverTheSizeAndAlignment) {
  const Size sizes[] = {{1, 1},   {2, 2},     {3, 3},     {5, 7},     {30, 2},    {17, 9},     {34, 4},
                        {66, 34}, {190, 120}, {418, 418}, {420, 418}, {642, 402}, {1366, 768}, {1920, 1080}};
  for (const Size& size : sizes) {
    const size_t length = PackedFrameLength(size.width, size.height);
    for (InputFormat format : kFormats) {
      for (size_t toOffset : {0u, 1u, 8u, 15u}) {
        for (size_t fromOffset : {0u, 3u}) {
          SCOPED_TRACE(testing::Message() << Name(format) << " " << size.width << "x" << size.height << ", to +"
                                          << toOffset << ", from +" << fromOffset);
          const std::vector<uint8_t> source =
              Pattern(length + fromOffset, static_cast<uint32_t>(length * 4 + toOffset));
          const uint8_t* frame = source.data() + fromOffset;
          GuardedTarget target(length, toOffset);
          ASSERT_TRUE(CopyFrameToI420(format, frame, length, size.width, size.height, target.data()));
          ASSERT_EQ(target.TouchedOutside(), -1);
          ASSERT_TRUE(target.Written() == ReferenceI420(format, frame, size.width, size.height));
        }
      }
    }
  }
}

// A call it refuses writes nothing.
TEST(CopyFrameToI420, RefusesWhatIsNotAFrameOfThatSizeAndWritesNothing) {
  const int width = 6, height = 4;
  const size_t length = PackedFrameLength(width, height);
  const std::vector<uint8_t> source = Pattern(length + 1, 7);
  struct Case {
    const char* what;
    uint32_t format;
    const uint8_t* source;
    size_t sourceLength;
    int width, height;
    bool nullDestination;
  };
  const Case cases[] = {
      {"an unknown format", 3, source.data(), length, width, height, false},
      {"the largest format value", UINT32_MAX, source.data(), length, width, height, false},
      {"a byte short", NORV_FORMAT_NV12, source.data(), length - 1, width, height, false},
      {"a byte more", NORV_FORMAT_NV12, source.data(), length + 1, width, height, false},
      {"w * h * 3 / 2 of an odd size", NORV_FORMAT_YV12, source.data(), 13, 3, 3, false},
      {"no width", NORV_FORMAT_I420, source.data(), 0, 0, height, false},
      {"a negative height", NORV_FORMAT_NV12, source.data(), length, width, -height, false},
      {"the largest size", NORV_FORMAT_NV12, source.data(), length, INT_MAX, INT_MAX, false},
      {"no source", NORV_FORMAT_YV12, nullptr, length, width, height, false},
      {"no destination", NORV_FORMAT_I420, source.data(), length, width, height, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuardedTarget target(length, 0);
    EXPECT_FALSE(CopyFrameToI420(static_cast<InputFormat>(c.format), c.source, c.sourceLength, c.width, c.height,
                                 c.nullDestination ? nullptr : target.data()));
    EXPECT_EQ(target.Written(), std::vector<uint8_t>(length, kGuard));
    EXPECT_EQ(target.TouchedOutside(), -1);
  }
}
