// The raw 4:2:0 reader: frames back to back until the input ends, a cut
// inside a frame, and a failing source.
#include "tools/norvenc/raw_yuv_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Hands out the string in pieces as large as asked for and shows its end by a short count alone.
// Failed() then tells a broken source from one that simply ran out.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string bytes, bool failAtEnd = false) : bytes_(std::move(bytes)), failAtEnd_(failAtEnd) {}
  size_t Read(uint8_t* dst, size_t n) override {
    const size_t count = std::min(n, bytes_.size() - pos_);
    std::copy_n(bytes_.data() + pos_, count, dst);
    pos_ += count;
    // The flag rises when a read asks for more than is left, so a read that stops exactly at the
    // last byte is still good.
    if (count < n && failAtEnd_) failed_ = true;
    return count;
  }
  bool Failed() const override { return failed_; }

 private:
  std::string bytes_;
  bool failAtEnd_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// 6x4: 24 luma bytes and two 3x2 chroma planes; 5x3 rounds the chroma up.
TEST(RawYuvReader, FrameBytesRoundChromaUp) {
  MemorySource none("");
  EXPECT_EQ(RawYuvReader(none, 6, 4).frameBytes(), 36u);
  // 15 luma bytes, then two chroma planes of 3x2, since 5 and 3 halve upwards: 27 in all.
  EXPECT_EQ(RawYuvReader(none, 5, 3).frameBytes(), 15u + 2 * 3 * 2);
}

TEST(RawYuvReader, ReadsEveryFrameThenEnds) {
  std::string bytes = std::string(36, 'a') + std::string(36, 'b');
  MemorySource source(bytes);
  RawYuvReader reader(source, 6, 4);
  std::vector<uint8_t> frame;
  ASSERT_EQ(reader.ReadFrame(frame), InputStatus::kOk);
  EXPECT_EQ(frame, std::vector<uint8_t>(36, 'a'));
  ASSERT_EQ(reader.ReadFrame(frame), InputStatus::kOk);
  EXPECT_EQ(frame, std::vector<uint8_t>(36, 'b'));
  EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kEnd);
}

TEST(RawYuvReader, ACutInsideAFrameIsTruncatedAndSaysWhere) {
  // One whole frame and a second that is one byte short, the closest a cut can come to a complete
  // frame.
  MemorySource source(std::string(36 + 35, 'a'));
  RawYuvReader reader(source, 6, 4);
  std::vector<uint8_t> frame;
  ASSERT_EQ(reader.ReadFrame(frame), InputStatus::kOk);
  EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kTruncated);
  EXPECT_NE(reader.error().find("frame 2: the input ends after 35 of its 36 bytes"), std::string::npos)
      << reader.error();
}

// Raw options on a YUV4MPEG2 stream would code its headers as picture bytes.
TEST(RawYuvReader, AYuv4mpegStreamIsNotTakenForRawFrames) {
  // The two headers take 28 bytes, so 64 are there for a 36-byte frame. The length gives nothing
  // away, and the stream must be known by how it starts.
  MemorySource source("YUV4MPEG2 W6 H4 F25:1\nFRAME\n" + std::string(36, 'a'));
  RawYuvReader reader(source, 6, 4);
  std::vector<uint8_t> frame;
  EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kMalformed);
  EXPECT_NE(reader.error().find("leave out --input-res and --fps"), std::string::npos) << reader.error();
}

TEST(RawYuvReader, AFailingSourceIsAReadErrorNotAnEnd) {
  // Again a cut inside frame 2, but here Failed() is true after the short read, which must win
  // over kTruncated.
  MemorySource source(std::string(36 + 10, 'a'), true);
  RawYuvReader reader(source, 6, 4);
  std::vector<uint8_t> frame;
  ASSERT_EQ(reader.ReadFrame(frame), InputStatus::kOk);
  EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kReadError);
}

}  // namespace
