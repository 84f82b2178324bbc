// Frame facts: real encoders' access units in decoding order, each given the
// host's time of the input picture it codes, against ffmpeg's output order
// and picture types; and the timeline's own rules on hand-made units.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/frame_facts.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg's frames in output order: each access unit's offset and type.
std::vector<std::pair<size_t, char>> FfmpegFrames(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::pair<size_t, char>> frames;
  std::string line;
  while (std::getline(in, line)) {
    size_t comma = line.find(',');
    if (comma == std::string::npos || comma + 1 >= line.size()) continue;
    frames.emplace_back(std::stoul(line.substr(0, comma)), line[comma + 1]);
  }
  return frames;
}

char Letter(h264::PictureType type) {
  switch (type) {
    case h264::PictureType::I:
      return 'I';
    case h264::PictureType::P:
      return 'P';
    case h264::PictureType::B:
      return 'B';
    default:
      return '?';
  }
}

constexpr int64_t kStart = 900000;  // the host's time of its first picture
constexpr int64_t kDuration = 400;  // 25 pictures a second in units of 100 µs

struct Delivered {
  size_t offset;
  h264::UnitFacts unit;
  h264::FrameFacts facts;
};

// A host's view: every input picture given before the units come, as a real
// encoder's delay allows; facts taken as soon as they are known.
std::vector<Delivered> Deliver(const Bytes& stream, int& reorder) {
  std::vector<h264::ByteSpan> units = h264::CutAccessUnits(stream.data(), stream.size());
  h264::AccessUnitReader reader;
  std::vector<h264::UnitFacts> read;
  for (const h264::ByteSpan& au : units) read.push_back(reader.Read(stream.data() + au.begin, au.end - au.begin));
  reorder = read.empty() ? 0 : std::max(read[0].reorderDelay, 0);
  h264::FrameTimeline timeline(reorder, kDuration);
  std::vector<Delivered> delivered;
  size_t next = 0;
  auto collect = [&] {
    for (h264::FrameFacts f; timeline.Next(f);) {
      delivered.push_back(Delivered{units[next].begin, read[next], f});
      ++next;
    }
  };
  for (size_t i = 0; i < units.size(); ++i) {
    timeline.TakeInput(kStart + static_cast<int64_t>(i) * kDuration);
    timeline.TakeUnit(read[i]);
    collect();
  }
  timeline.End();
  collect();
  return delivered;
}

TEST(FrameFacts, RealStreamsGetTheirInputPicturesTimesAndTypes) {
  const std::string folder = "testrun/syntax_streams/";
  for (const char* name : {"x264_no_b", "x264_bpyramid", "x264_bframes16", "x264_open_gop", "x264_weighted_cabac",
                           "x264_delimiters_slices", "openh264_temporal2", "openh264_default"}) {
    SCOPED_TRACE(name);
    Bytes stream = ReadFile(folder + name + ".h264");
    std::vector<std::pair<size_t, char>> frames = FfmpegFrames(folder + name + ".frames");
    ASSERT_FALSE(stream.empty());
    ASSERT_EQ(frames.size(), 60u);
    std::map<size_t, size_t> outputIndexOf;
    for (size_t i = 0; i < frames.size(); ++i) outputIndexOf[frames[i].first] = i;
    int reorder = 0;
    std::vector<Delivered> delivered = Deliver(stream, reorder);
    ASSERT_EQ(delivered.size(), frames.size()) << "every access unit is delivered once, in decoding order";
    int64_t lastDts = INT64_MIN;
    for (size_t k = 0; k < delivered.size(); ++k) {
      const Delivered& d = delivered[k];
      SCOPED_TRACE("access unit " + std::to_string(k));
      ASSERT_EQ(outputIndexOf.count(d.offset), 1u);
      const size_t shown = outputIndexOf[d.offset];
      EXPECT_EQ(d.facts.decodeIndex, k);
      EXPECT_EQ(d.facts.inputIndex, shown) << "the picture shown n-th codes the n-th input picture";
      EXPECT_EQ(d.facts.pts, kStart + static_cast<int64_t>(shown) * kDuration);
      EXPECT_GT(d.facts.dts, lastDts);
      EXPECT_LE(d.facts.dts, d.facts.pts);
      lastDts = d.facts.dts;
      EXPECT_EQ(d.facts.duration, kDuration);
      EXPECT_EQ(Letter(d.facts.type), frames[shown].second);
      EXPECT_EQ((d.facts.flags & h264::kFrameKey) != 0, d.unit.idr);
      EXPECT_EQ((d.facts.flags & h264::kFrameDisposable) != 0, !d.unit.reference);
      if (d.facts.flags & h264::kFrameDisposable) EXPECT_NE(d.facts.type, h264::PictureType::I);
    }
    EXPECT_NE(delivered[0].facts.flags & h264::kFrameHeader, 0u) << "the first unit brings its sets";
    EXPECT_NE(delivered[0].facts.flags & h264::kFrameKey, 0u);
    // A stream with B pictures states a delay, and decode times run that far
    // ahead of the presentation times.
    if (std::string(name).find("no_b") == std::string::npos && std::string(name).rfind("x264", 0) == 0) {
      EXPECT_GT(reorder, 0);
      EXPECT_EQ(delivered[0].facts.dts, kStart - reorder * kDuration);
    }
  }
}

h264::UnitFacts Unit(int64_t poc, bool restarts, bool reference, h264::PictureType type) {
  h264::UnitFacts u;
  u.picture = true;
  u.idr = restarts;
  u.reference = reference;
  u.type = type;
  u.order.poc = u.order.top = u.order.bottom = poc;
  u.order.restarts = restarts;
  return u;
}

TEST(FrameTimeline, FactsWaitForTheirPlaceAndTheirInputPicture) {
  using h264::PictureType;
  h264::FrameTimeline timeline(1, 10);
  h264::FrameFacts f;
  // Units may come before the host's times of the pictures they code are
  // known to the timeline (a host that stamps late): nothing goes out early.
  timeline.TakeUnit(Unit(0, true, true, PictureType::I));
  timeline.TakeUnit(Unit(4, false, true, PictureType::P));
  EXPECT_FALSE(timeline.Next(f)) << "no input time yet";
  timeline.TakeInput(100);
  ASSERT_TRUE(timeline.Next(f));
  EXPECT_EQ(f.pts, 100);
  EXPECT_EQ(f.dts, 90) << "one picture of delay, counted back from the first input";
  EXPECT_EQ(f.flags, h264::kFrameKey);
  EXPECT_FALSE(timeline.Next(f)) << "the P picture's place waits for the next unit";
  timeline.TakeInput(110);
  timeline.TakeInput(120);
  timeline.TakeUnit(Unit(2, false, false, PictureType::B));
  EXPECT_FALSE(timeline.Next(f)) << "the B picture is placed, but the P picture before it could still be shown "
                                    "after another one: units go out in decoding order";
  // A new IDR period places everything before it; the IDR itself waits.
  timeline.TakeInput(130);
  timeline.TakeUnit(Unit(0, true, true, PictureType::I));
  ASSERT_TRUE(timeline.Next(f));
  EXPECT_EQ(f.decodeIndex, 1u);
  EXPECT_EQ(f.inputIndex, 2u);
  EXPECT_EQ(f.pts, 120);
  EXPECT_EQ(f.dts, 100);
  EXPECT_EQ(f.type, PictureType::P);
  ASSERT_TRUE(timeline.Next(f));
  EXPECT_EQ(f.inputIndex, 1u);
  EXPECT_EQ(f.pts, 110);
  EXPECT_EQ(f.dts, 110);
  EXPECT_EQ(f.flags, h264::kFrameDisposable);
  EXPECT_FALSE(timeline.Next(f)) << "a lone IDR waits for the unit after it";
  timeline.End();
  ASSERT_TRUE(timeline.Next(f));
  EXPECT_EQ(f.inputIndex, 3u);
  EXPECT_EQ(f.pts, 130);
  EXPECT_EQ(f.dts, 120);
  EXPECT_FALSE(timeline.Next(f));
}

}  // namespace
