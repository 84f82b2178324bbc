// The facts queue on real encoders' streams: every unit goes out once, in
// decoding order, as soon as its facts are known and no sooner, with the
// time of the input picture ffmpeg shows it as.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "stream/allocation.h"
#include "stream/facts_queue.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Istream iterators read raw bytes and the file is opened in binary mode, so no byte is
// translated. A file that cannot be opened gives an empty vector, which the first test's
// ASSERT_FALSE catches.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// ffmpeg's output order: the offset of each access unit, as shown.
std::vector<size_t> ShownOffsets(const std::string& path) {
  std::ifstream in(path);
  std::vector<size_t> offsets;
  for (std::string line; std::getline(in, line);) offsets.push_back(std::stoul(line));
  return offsets;
}

// The frame gets its own copy of the bytes, with capacity equal to length. Whoever takes it out of
// the queue ends it with EncodedFrame::Release.
EncodedFrame* FrameOf(const uint8_t* bytes, size_t size) {
  EncodedFrame* frame = EncodedFrame::Create();
  frame->data = static_cast<uint8_t*>(AllocateBytes(size));
  std::memcpy(frame->data, bytes, size);
  frame->length = static_cast<uint32_t>(size);
  frame->capacity = size;
  return frame;
}

// The start is not 0, so a picture's time cannot be mistaken for its index or a plain multiple of
// the duration: picture n is at 1000 + 40 * n, picture 3 at 1120.
constexpr int64_t kStart = 1000;
constexpr int64_t kDuration = 40;

// The unit is the position in the order of handing over, found again by the frame's address.
struct Out {
  size_t unit;
  h264::FrameFacts facts;
};

// The host hands over `lead` pictures before the encoder's first unit, then
// one per unit, and takes out what is ready after every step.
std::vector<Out> RunHost(const Bytes& stream, const std::vector<h264::ByteSpan>& units, size_t lead) {
  FactsQueue queue(kDuration);
  std::vector<const EncodedFrame*> given;
  std::vector<Out> out;
  auto take = [&] {
    h264::FrameFacts facts;
    // Ready fills the facts and leaves the frame in the queue; PopReady then takes it out, and
    // releasing it falls to the caller.
    while (const EncodedFrame* ready = queue.Ready(facts)) {
      size_t unit = 0;
      while (given[unit] != ready) ++unit;
      out.push_back(Out{unit, facts});
      EncodedFrame::Release(queue.PopReady());
    }
  };
  size_t inputs = 0;
  auto input = [&] {
    // There are as many input pictures as units. Once they are used up the call does nothing, so a
    // lead of 60 also suits a shorter stream.
    if (inputs < units.size()) queue.TakeInput(kStart + static_cast<int64_t>(inputs++) * kDuration);
  };
  for (size_t i = 0; i < lead; ++i) input();
  for (const h264::ByteSpan& au : units) {
    take();
    EncodedFrame* frame = FrameOf(stream.data() + au.begin, au.end - au.begin);
    given.push_back(frame);
    queue.TakeUnit(frame);
    take();
    input();
  }
  while (inputs < units.size()) input();
  // This collects what the last inputs made ready; the call after End collects what had to wait
  // until no further unit could come.
  take();
  queue.End();
  take();
  EXPECT_EQ(queue.size(), 0u);
  return out;
}

TEST(FactsQueue, EveryUnitOnceInDecodingOrderWithItsShownPicturesTime) {
  const std::string folder = "testrun/syntax_streams/";
  for (const char* name : {"x264_no_b", "x264_bpyramid", "x264_bframes16", "openh264_temporal2"}) {
    for (size_t lead : {size_t{0}, size_t{3}, size_t{60}}) {
      SCOPED_TRACE(std::string(name) + ", inputs ahead: " + std::to_string(lead));
      const Bytes stream = ReadFile(folder + name + ".h264");
      const std::vector<size_t> shown = ShownOffsets(folder + name + ".order");
      ASSERT_FALSE(stream.empty());
      const std::vector<h264::ByteSpan> units = h264::CutAccessUnits(stream.data(), stream.size());
      ASSERT_EQ(units.size(), shown.size());
      const std::vector<Out> out = RunHost(stream, units, lead);
      ASSERT_EQ(out.size(), units.size());
      int64_t lastDts = INT64_MIN;
      for (size_t k = 0; k < out.size(); ++k) {
        EXPECT_EQ(out[k].unit, k) << "decoding order";
        EXPECT_EQ(out[k].facts.decodeIndex, k);
        // k counts in decoding order and n in shown order. If the second unit is shown third, then
        // k is 1, n is 2, shown[2] is that unit's offset and its pts is 1080.
        const size_t n = out[k].facts.inputIndex;
        ASSERT_LT(n, shown.size());
        EXPECT_EQ(shown[n], units[k].begin) << "unit " << k << " is the picture shown " << n << "-th";
        EXPECT_EQ(out[k].facts.pts, kStart + static_cast<int64_t>(n) * kDuration);
        // Starting from INT64_MIN lets the first dts pass whatever its value, even a negative one.
        EXPECT_GT(out[k].facts.dts, lastDts);
        EXPECT_LE(out[k].facts.dts, out[k].facts.pts);
        lastDts = out[k].facts.dts;
      }
    }
  }
}

TEST(FactsQueue, NothingIsReadyBeforeItsInputPictureAndClearReleasesTheRest) {
  const Bytes stream = ReadFile("testrun/syntax_streams/x264_no_b.h264");
  const std::vector<h264::ByteSpan> units = h264::CutAccessUnits(stream.data(), stream.size());
  ASSERT_GE(units.size(), 3u);
  FactsQueue queue(kDuration);
  // All three units and the end are in before any input picture, so the host's time is the one
  // thing they still lack.
  for (size_t i = 0; i < 3; ++i) queue.TakeUnit(FrameOf(stream.data() + units[i].begin, units[i].end - units[i].begin));
  queue.End();
  h264::FrameFacts facts;
  EXPECT_EQ(queue.Ready(facts), nullptr) << "the host's time is not known yet";
  EXPECT_EQ(queue.PopReady(), nullptr);
  queue.TakeInput(kStart);
  ASSERT_NE(queue.Ready(facts), nullptr);
  EXPECT_EQ(facts.pts, kStart);
  EXPECT_EQ(queue.reorderDelay(), 0);
  EncodedFrame::Release(queue.PopReady());
  // One input serves one unit: the second unit waits for a picture of its own.
  EXPECT_EQ(queue.Ready(facts), nullptr);
  // Two units are still inside without a time, and Clear has to empty the queue of them too.
  queue.Clear();
  EXPECT_EQ(queue.size(), 0u);
}

}  // namespace
