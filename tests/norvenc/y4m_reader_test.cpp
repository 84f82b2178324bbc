// The y4m reader: stream header tags, frame headers, and whole streams read
// from memory, cut short or broken in the places that matter.
#include "tools/norvenc/y4m_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A stream held in memory that can also fail after a given number of bytes.
class MemorySource final : public ByteSource {
 public:
  // With the default failAt the source never fails: npos is larger than any string, so the limit
  // is the string's size and pos_ cannot reach failAt_.
  explicit MemorySource(std::string bytes, size_t failAt = std::string::npos)
      : bytes_(std::move(bytes)), failAt_(failAt) {}
  size_t Read(uint8_t* dst, size_t n) override {
    // Bytes from failAt_ on are never handed out, although the string holds them.
    size_t limit = std::min(bytes_.size(), failAt_);
    // The inner min keeps the unsigned subtraction from wrapping round to a huge count.
    const size_t count = std::min(n, limit - std::min(pos_, limit));
    std::copy_n(bytes_.data() + pos_, count, dst);
    pos_ += count;
    // A short read counts as a failure when it stops at failAt_. One that stops at the end of the
    // string before that is a plain end of input.
    if (count < n && pos_ == failAt_) failed_ = true;
    return count;
  }
  bool Failed() const override { return failed_; }

 private:
  std::string bytes_;
  size_t failAt_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// One header line, the status it must give and the fields it must leave behind. The fields are
// compared for kNot420 rows too, because the parser reads the whole line before it refuses the
// layout.
struct HeaderCase {
  const char* line;
  InputStatus status;
  int32_t width, height, fpsNum, fpsDen;
  // Tells a stated 25:1 from the 25:1 that is filled in by default. F0:0 counts as not given.
  bool frameRateGiven;
  // 0 and 0 stand for an absent A tag as well as for A0:0.
  int32_t sarNum, sarDen;
  char interlace;
  const char* colourspace;
};

constexpr InputStatus kOk = InputStatus::kOk;
constexpr InputStatus kBad = InputStatus::kMalformed;
constexpr InputStatus kNot420 = InputStatus::kUnsupported;

// W32768 passes here and W32769 is refused among the malformed headers, which pins the largest
// width from both sides. C420p10 is refused although it begins like the accepted C420 tags, so
// comparing the first characters would not be enough.
const HeaderCase kHeaderCases[] = {
    // What ffmpeg writes.
    {"YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C420jpeg XYSCSS=420JPEG", kOk, 320, 240, 25, 1, true, 1, 1, 'p', "420jpeg"},
    {"YUV4MPEG2 W642 H362 F30000:1001 It A0:0 C420mpeg2", kOk, 642, 362, 30000, 1001, true, 0, 0, 't', "420mpeg2"},
    {"YUV4MPEG2 W720 H576 F25:1 Ib A128:117 C420paldv", kOk, 720, 576, 25, 1, true, 128, 117, 'b', "420paldv"},
    {"YUV4MPEG2 W16 H16 C420 Im", kOk, 16, 16, 25, 1, false, 0, 0, 'm', "420"},
    // Only W and H are required; the rest takes its defaults.
    {"YUV4MPEG2 W16 H8", kOk, 16, 8, 25, 1, false, 0, 0, '?', ""},
    {"YUV4MPEG2 W16 H8 F0:0 A0:0 I?", kOk, 16, 8, 25, 1, false, 0, 0, '?', ""},
    // Private and unknown tags are skipped, and so are doubled spaces.
    {"YUV4MPEG2  W16 H8 Zwhatever XCOLORRANGE=FULL ", kOk, 16, 8, 25, 1, false, 0, 0, '?', ""},
    {"YUV4MPEG2 W32768 H2 F60:1", kOk, 32768, 2, 60, 1, true, 0, 0, '?', ""},
    // Other chroma layouts are refused after a complete parse.
    {"YUV4MPEG2 W16 H8 C422", kNot420, 16, 8, 25, 1, false, 0, 0, '?', "422"},
    {"YUV4MPEG2 W16 H8 C444 F30:1", kNot420, 16, 8, 30, 1, true, 0, 0, '?', "444"},
    {"YUV4MPEG2 W16 H8 Cmono", kNot420, 16, 8, 25, 1, false, 0, 0, '?', "mono"},
    {"YUV4MPEG2 W16 H8 C420p10 XYSCSS=420P10", kNot420, 16, 8, 25, 1, false, 0, 0, '?', "420p10"},
};

TEST(Y4mStreamHeader, TagsAndTheirDefaults) {
  for (const HeaderCase& c : kHeaderCases) {
    SCOPED_TRACE(c.line);
    // A new header for each row, so that an expected default cannot be a value left over from the
    // row before.
    Y4mHeader header;
    std::string error;
    const InputStatus status = ParseY4mStreamHeader(c.line, header, error);
    ASSERT_EQ(status, c.status) << error;
    EXPECT_EQ(header.width, c.width);
    EXPECT_EQ(header.height, c.height);
    EXPECT_EQ(header.fpsNum, c.fpsNum);
    EXPECT_EQ(header.fpsDen, c.fpsDen);
    EXPECT_EQ(header.frameRateGiven, c.frameRateGiven);
    EXPECT_EQ(header.sarNum, c.sarNum);
    EXPECT_EQ(header.sarDen, c.sarDen);
    EXPECT_EQ(header.interlace, c.interlace);
    EXPECT_EQ(header.colourspace, c.colourspace);
    // The message must name the tag as the stream spells it: for C422 the text looked for is
    // "C422, not 4:2:0".
    if (status == kNot420)
      EXPECT_NE(error.find(std::string("C") + c.colourspace + ", not 4:2:0"), std::string::npos) << error;
  }
}

// Not YUV4MPEG2 at all, or tags that cannot be read.
const char* const kMalformedHeaders[] = {
    "",
    "YUV4MPEG W16 H8",
    "YUV4MPEG2W16 H8",
    "YUV4MPEG2 H8",
    "YUV4MPEG2 W16",
    "YUV4MPEG2 W0 H8",
    "YUV4MPEG2 W-16 H8",
    "YUV4MPEG2 W16x H8",
    "YUV4MPEG2 W32769 H8",
    "YUV4MPEG2 W99999999999 H8",
    "YUV4MPEG2 W16 H8 F25",
    "YUV4MPEG2 W16 H8 F25:0",
    "YUV4MPEG2 W16 H8 F:1",
    "YUV4MPEG2 W16 H8 A1:0",
    "YUV4MPEG2 W16 H8 Ix",
    "YUV4MPEG2 W16 H8 Ipp",
    "YUV4MPEG2 W16 H8 C",
};

// Each line gets an empty error string, so a message found afterwards comes from that line. Among
// the lines, F25:0 is malformed while F0:0 above passes as an unknown rate, and W99999999999 must
// be refused rather than wrapped into 32 bits.
TEST(Y4mStreamHeader, MalformedHeadersSayWhy) {
  for (const char* line : kMalformedHeaders) {
    Y4mHeader header;
    std::string error;
    EXPECT_EQ(ParseY4mStreamHeader(line, header, error), kBad) << line;
    EXPECT_FALSE(error.empty()) << line;
  }
}

TEST(Y4mStreamHeader, FrameBytesRoundChromaUp) {
  Y4mHeader header;
  header.width = 320;
  header.height = 240;
  EXPECT_EQ(header.FrameBytes(), 115200u);
  header.width = 642;
  header.height = 362;
  // Both sides are even, so the chroma is exactly half the luma: 232404 + 116202 = 348606 bytes.
  EXPECT_EQ(header.FrameBytes(), 642u * 362u * 3u / 2u);
  header.width = 3;
  header.height = 3;
  // 9 luma bytes and two 2x2 planes make 17, where 3 * 3 * 3 / 2 would give 13.
  EXPECT_EQ(header.FrameBytes(), 9u + 2u * 2u * 2u);
}

TEST(Y4mFrameHeader, FrameWithOrWithoutParameters) {
  const std::pair<const char*, InputStatus> cases[] = {
      {"FRAME", kOk}, {"FRAME Ip", kOk}, {"FRAME Ixyz XFOO=1", kOk}, {"FRAME ", kOk}, {"FRAMES", kBad}, {"frame", kBad},
      {"FRAM", kBad}, {"", kBad},        {" FRAME", kBad},
  };
  for (const auto& [line, expected] : cases) {
    std::string error;
    EXPECT_EQ(ParseY4mFrameHeader(line, error), expected) << line;
  }
}

// A stream of frames whose every sample is its frame number plus one, so a
// misplaced byte shows.
std::string Stream(const std::string& header, int width, int height, int frames,
                   const std::vector<std::string>& frameHeaders = {}) {
  std::string s = header + "\n";
  // Holds for an even width and height only, as no chroma is rounded up: 4x2 gives 12 bytes.
  const size_t size = static_cast<size_t>(width) * height * 3 / 2;
  for (int i = 0; i < frames; ++i) {
    // Frames beyond the end of the list get a plain "FRAME".
    s += (static_cast<size_t>(i) < frameHeaders.size() ? frameHeaders[i] : std::string("FRAME")) + "\n";
    s += std::string(size, static_cast<char>(i + 1));
  }
  return s;
}

const std::string kHeader = "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg";
// 8 luma bytes and two 2x1 chroma planes for the W4 H2 in kHeader, so the two constants change
// together.
constexpr size_t kFrameBytes = 12;

TEST(Y4mReader, ReadsEveryFrameThenEnds) {
  MemorySource source(Stream(kHeader, 4, 2, 3, {"FRAME", "FRAME Ip XTAG=1", "FRAME"}));
  Y4mReader reader(source);
  ASSERT_EQ(reader.ReadHeader(), kOk);
  // The line feed that ends the header counts as part of it.
  EXPECT_EQ(reader.headerBytes(), kHeader.size() + 1);
  std::vector<uint8_t> frame;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(reader.ReadFrame(frame), kOk) << reader.error();
    // The second frame has a longer header. If its parameters were not read up to the line feed,
    // they would turn up here as samples.
    EXPECT_EQ(frame, std::vector<uint8_t>(kFrameBytes, static_cast<uint8_t>(i + 1)));
  }
  // The input stops exactly between two frames, which is an end and no cut, and this call must not
  // raise framesRead().
  EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kEnd);
  EXPECT_EQ(reader.framesRead(), 3u);
}

TEST(Y4mReader, CutShortAfterCompleteFramesIsTruncated) {
  const std::string whole = Stream(kHeader, 4, 2, 3);
  // Where the third frame starts: the header line of 38 bytes with its line feed, then two frames
  // of 6 header bytes ("FRAME" and the line feed) and 12 samples, so 39 + 36 = 75.
  const size_t frame3 = kHeader.size() + 1 + 2 * (6 + kFrameBytes);
  struct Cut {
    size_t at;
    const char* says;
  } cuts[] = {
      {frame3 + 3, "inside the frame header"},        // "FRA"
      {frame3 + 6, "after 0 of its 12 bytes"},        // header, no samples
      {frame3 + 6 + 11, "after 11 of its 12 bytes"},  // one byte short
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.at);
    MemorySource source(whole.substr(0, cut.at));
    Y4mReader reader(source);
    ASSERT_EQ(reader.ReadHeader(), kOk);
    std::vector<uint8_t> frame;
    ASSERT_EQ(reader.ReadFrame(frame), kOk);
    ASSERT_EQ(reader.ReadFrame(frame), kOk);
    EXPECT_EQ(frame, std::vector<uint8_t>(kFrameBytes, 2));
    EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kTruncated);
    EXPECT_NE(reader.error().find("frame 3"), std::string::npos) << reader.error();
    EXPECT_NE(reader.error().find(cut.says), std::string::npos) << reader.error();
    // The frame that was cut is not counted.
    EXPECT_EQ(reader.framesRead(), 2u);
  }
}

TEST(Y4mReader, BrokenStreams) {
  struct Case {
    std::string bytes;
    // True when ReadHeader must fail. False means that the header and the first frame are good and
    // that the second frame must fail.
    bool headerFails;
    InputStatus status;
    // A piece of text that the reader's message must contain.
    const char* says;
  } cases[] = {
      {"", true, kBad, "empty"},
      {"YUV4MPEG2 W4 H2", true, InputStatus::kTruncated, "stream header"},
      {"YUV4MPEG2 W4 H2 X" + std::string(kY4mMaxHeaderLine, 'x') + "\n", true, kBad, "longer than"},
      {Stream("YUV4MPEG2 W4 H2 C422", 4, 2, 1), true, kNot420, "C422"},
      {"RIFF....WAVEfmt \n", true, kBad, "YUV4MPEG2"},
      // Raw frames have no line feed to end a header: told apart by their
      // first bytes, with the options they need named.
      {std::string(3 * kY4mMaxHeaderLine, '\x10'), true, kBad, "--input-res WxH"},
      {"YUV4", true, kBad, "not a YUV4MPEG2 stream"},
      {"YUV4MPEG2", true, InputStatus::kTruncated, "inside the stream header"},
      {Stream(kHeader, 4, 2, 2, {"FRAME", "GARBAGE"}), false, kBad, "frame 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.says);
    MemorySource source(c.bytes);
    Y4mReader reader(source);
    InputStatus status = reader.ReadHeader();
    if (!c.headerFails) {
      ASSERT_EQ(status, kOk);
      std::vector<uint8_t> frame;
      ASSERT_EQ(reader.ReadFrame(frame), kOk);
      // Replaces the status of the header, so the checks below serve both kinds of case.
      status = reader.ReadFrame(frame);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_NE(reader.error().find(c.says), std::string::npos) << reader.error();
  }
}

TEST(Y4mReader, AFailingSourceIsAReadErrorNotAnEnd) {
  const std::string whole = Stream(kHeader, 4, 2, 2);
  const size_t frame2 = kHeader.size() + 1 + 6 + kFrameBytes;
  // At frame2 (byte 57) a short read would otherwise look like a clean kEnd. Eight bytes on, past
  // the frame header and two samples, it would look like kTruncated. Both must be kReadError.
  for (size_t failAt : {frame2, frame2 + 8}) {
    MemorySource source(whole, failAt);
    Y4mReader reader(source);
    ASSERT_EQ(reader.ReadHeader(), kOk);
    std::vector<uint8_t> frame;
    ASSERT_EQ(reader.ReadFrame(frame), kOk);
    EXPECT_EQ(reader.ReadFrame(frame), InputStatus::kReadError) << failAt;
  }
}

}  // namespace
