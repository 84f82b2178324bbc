// What norvenc makes of the second interface's facts in MP4: the mapping on
// its own, and whole files: a clip coded by the lossless encoder (the
// stand-in's coder) with B-frames over several IDR periods, each access
// unit given its facts by the shared frame-facts module as the library
// gives them, written as norvenc writes them, and checked by ffprobe and
// ffmpeg against the clip (tests/mp4/check_mp4.sh).
#include "tools/norvenc/mp4_from_facts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/decoder_configuration.h"
#include "common/h264/frame_facts.h"
#include "encoder/h264/lossless_h264_encoder.h"
#include "tools/mp4/byte_sink.h"
#include "tools/mp4/mp4_writer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Mp4FromFacts, TimesFlagsAndTrack) {
  const Mp4Timing ntsc = TimingOfFrameRate(30000, 1001);
  EXPECT_EQ(ntsc.timescale, 30000u);
  EXPECT_EQ(ntsc.frameDuration, 1001);
  EXPECT_EQ(HostTimeOfPicture(3, ntsc), 3003);

  // The key flag is the facts' KEY alone: a unit that carries the sets is
  // no key frame by that, and an IDR is one without them.
  const uint8_t bytes[] = {0, 0, 0, 1, 0x65};
  const struct {
    uint32_t flags;
    int64_t duration;
    bool key;
    uint32_t sampleDuration;
  } samples[] = {
      {NORV_FRAME_KEY | NORV_FRAME_HEADER, 1001, true, 1001},
      {NORV_FRAME_KEY, 1001, true, 1001},
      {NORV_FRAME_HEADER, 1001, false, 1001},
      {NORV_FRAME_DISPOSABLE, 2002, false, 2002},
      {0, 0, false, 1001},                        // no duration: the session's
      {0, int64_t{UINT32_MAX} + 1, false, 1001},  // beyond the file's field
  };
  for (const auto& c : samples) {
    NorvFrameFacts facts{};
    facts.size = sizeof facts;
    facts.length = sizeof bytes;
    facts.pts = 5005;
    facts.dts = -1001;
    facts.duration = c.duration;
    facts.flags = c.flags;
    const mp4::AccessUnit unit = SampleOfFrame(bytes, facts, ntsc);
    EXPECT_EQ(unit.annexB, bytes);
    EXPECT_EQ(unit.size, sizeof bytes);
    EXPECT_EQ(unit.pts, 5005);
    EXPECT_EQ(unit.dts, -1001);
    EXPECT_EQ(unit.key, c.key) << c.flags;
    EXPECT_EQ(unit.duration, c.sampleDuration) << c.duration;
  }

  // The SPS's size when the session knows it, else the input's; a pixel
  // aspect only when both terms are known.
  const Bytes avcC = {1, 0x42, 0xC0, 0x1E, 0xFF, 0xE0, 0x00};
  const struct {
    int32_t sessionWidth, sessionHeight, aspectNum, aspectDen;
    uint32_t width, height, trackNum, trackDen;
  } tracks[] = {
      {642, 362, 4, 3, 642, 362, 4, 3},
      {0, 0, 1, 1, 640, 360, 1, 1},
      {642, 362, 0, 1, 642, 362, 0, 0},
      {642, 362, 4, 0, 642, 362, 0, 0},
  };
  for (const auto& c : tracks) {
    NorvSessionFacts session{};
    session.size = sizeof session;
    session.width = c.sessionWidth;
    session.height = c.sessionHeight;
    const mp4::VideoTrack track = TrackOfSession(avcC, session, 640, 360, ntsc, c.aspectNum, c.aspectDen);
    EXPECT_EQ(track.decoderConfiguration, avcC);
    EXPECT_EQ(track.width, c.width);
    EXPECT_EQ(track.height, c.height);
    EXPECT_EQ(track.timescale, 30000u);
    EXPECT_EQ(track.aspectNum, c.trackNum);
    EXPECT_EQ(track.aspectDen, c.trackDen);
  }
}

// The coder's NAL units, one stream.
class StreamSink : public NalSink {
 public:
  bool OnNal(const uint8_t* data, size_t size, int) override {
    stream.insert(stream.end(), data, data + size);
    return true;
  }
  Bytes stream;
};

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The facts of each access unit as the library hands them to receive: the
// shared module's, in the second interface's record.
NorvFrameFacts AsReceived(const h264::FrameFacts& f, const h264::ByteSpan& unit) {
  NorvFrameFacts facts{};
  facts.size = sizeof facts;
  facts.length = static_cast<uint32_t>(unit.end - unit.begin);
  facts.pts = f.pts;
  facts.dts = f.dts;
  facts.duration = f.duration;
  facts.flags = f.flags;
  facts.pictureType = static_cast<int32_t>(f.type);
  facts.pictureOrderCount = f.poc;
  facts.inputIndex = f.inputIndex;
  facts.decodeIndex = f.decodeIndex;
  return facts;
}

struct FileCase {
  int bFrames;
  int keyint;
  int frames;
  int32_t fpsNum, fpsDen;
  bool sessionKnowsSize;
};

TEST(Mp4FromFacts, LosslessClipsWithBFramesAreWrittenAsPlayersExpect) {
  constexpr int kWidth = 176;
  constexpr int kHeight = 144;
  const FileCase cases[] = {
      {0, 12, 30, 25, 1, true}, {1, 15, 33, 25, 1, true}, {2, 12, 28, 30000, 1001, false},
      {3, 15, 31, 25, 1, true}, {3, 12, 24, 50, 1, true},
  };
  const std::string folder = "testrun/norvenc_mp4_from_facts/";
  std::filesystem::create_directories(folder);
  const std::string clipPath = folder + "clip.yuv";
  ASSERT_EQ(std::system(("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=176x144:rate=25 -frames:v 33 "
                         "-pix_fmt yuv420p -f rawvideo -y " +
                         clipPath)
                            .c_str()),
            0);
  const Bytes clip = ReadFile(clipPath);
  const size_t frameSize = size_t{kWidth} * kHeight * 3 / 2;
  ASSERT_EQ(clip.size(), 33 * frameSize);

  for (const FileCase& c : cases) {
    const std::string name = "b" + std::to_string(c.bFrames) + "_gop" + std::to_string(c.keyint);
    SCOPED_TRACE(name);
    H264StreamConfig config;
    config.width = kWidth;
    config.height = kHeight;
    config.idrPeriod = c.keyint;
    config.bFrames = c.bFrames;
    LosslessH264Encoder encoder;
    ASSERT_TRUE(encoder.Configure(config));
    StreamSink sink;
    for (int i = 0; i < c.frames; ++i) ASSERT_TRUE(encoder.EncodeFrame(clip.data() + i * frameSize, frameSize, sink));
    ASSERT_TRUE(encoder.Flush(sink));

    const std::vector<h264::ByteSpan> units = h264::CutAccessUnits(sink.stream.data(), sink.stream.size());
    ASSERT_EQ(units.size(), static_cast<size_t>(c.frames));
    h264::AccessUnitReader reader;
    std::vector<h264::UnitFacts> read;
    for (const h264::ByteSpan& u : units) read.push_back(reader.Read(sink.stream.data() + u.begin, u.end - u.begin));
    const Mp4Timing timing = TimingOfFrameRate(c.fpsNum, c.fpsDen);
    h264::FrameTimeline timeline(read[0].reorderDelay, timing.frameDuration);
    for (int i = 0; i < c.frames; ++i) timeline.TakeInput(HostTimeOfPicture(static_cast<uint64_t>(i), timing));
    std::vector<h264::FrameFacts> facts;
    auto take = [&] {
      for (h264::FrameFacts f; timeline.Next(f);) facts.push_back(f);
    };
    for (const h264::UnitFacts& unit : read) {
      timeline.TakeUnit(unit);
      take();
    }
    timeline.End();
    take();
    ASSERT_EQ(facts.size(), units.size());

    // The session's avcC, as NORV_SETS_AVCC hands it, from its first sets.
    const Bytes avcC =
        h264::BuildDecoderConfiguration(sink.stream.data() + units[0].begin, units[0].end - units[0].begin);
    NorvSessionFacts session{};
    session.size = sizeof session;
    if (c.sessionKnowsSize) {
      session.width = kWidth;
      session.height = kHeight;
    }
    const std::string mp4Path = folder + name + ".mp4";
    {
      std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(mp4Path.c_str(), "wb"), &std::fclose);
      ASSERT_TRUE(file);
      mp4::StdioSink out(file.get());
      mp4::Mp4Writer writer(out);
      ASSERT_EQ(writer.Begin(TrackOfSession(avcC, session, kWidth, kHeight, timing, 1, 1)), mp4::WriteStatus::Ok);
      for (size_t k = 0; k < units.size(); ++k) {
        ASSERT_EQ(facts[k].decodeIndex, k);
        const NorvFrameFacts received = AsReceived(facts[k], units[k]);
        ASSERT_EQ(writer.Add(SampleOfFrame(sink.stream.data() + units[k].begin, received, timing)),
                  mp4::WriteStatus::Ok)
            << "unit " << k;
      }
      ASSERT_EQ(writer.Finish(), mp4::WriteStatus::Ok);
    }
    const std::string reference = folder + name + ".yuv";
    {
      std::ofstream ref(reference, std::ios::binary);
      ref.write(reinterpret_cast<const char*>(clip.data()), static_cast<std::streamsize>(c.frames * frameSize));
    }
    const std::string check = std::string("sh ") + NORV_CHECK_MP4 + " " + mp4Path + " " + reference + " " +
                              std::to_string(kWidth) + " " + std::to_string(kHeight) + " " + std::to_string(c.frames) +
                              " " + std::to_string(c.keyint) + " " + std::to_string(c.fpsDen);
    EXPECT_EQ(std::system(check.c_str()), 0) << check;
  }
}

}  // namespace
