// Real encoders' streams through the splitter, natively: libx264 streams
// made at test time (several slices with delimiters; a B-pyramid with its
// sets before the first picture only), taken one NAL unit per buffer and one
// access unit per buffer. The frames must be the stream's pictures, decode
// exactly as the stream does, and every IDR frame must decode on its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/h264/access_units.h"
#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"
#include "tests/h264/h264_stream_check.h"
#include "tests/stream/recorded_log.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Enough for several IDR pictures with either parameter set: at least every 10 pictures gives 4,
// every 12 also gives 4 (0, 12, 24 and 36).
constexpr int kPictures = 40;

struct RealStream {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  const char* name;
  // Placed between single quotes in a shell command, so it must not contain one.
  const char* x264Params;
};

Bytes MakeStream(const RealStream& s, const std::string& folder) {
  const std::string path = folder + "/source.h264";
  int status = 0;
  // The command sends its error output to standard output, so that a failed run can show the
  // encoder's message.
  const std::string errors = RunCommand(
      "/usr/bin/ffmpeg -nostdin -y -v error -f lavfi -i testsrc=size=192x128:rate=25 -frames:v " +
          std::to_string(kPictures) + " -pix_fmt yuv420p -c:v libx264 -x264-params '" + s.x264Params + "' '" +
          path + "' 2>&1",
      &status);
  // A fatal assertion can't be used in a function that returns a value; the caller stops on an
  // empty stream instead.
  EXPECT_EQ(status, 0) << errors;
  return ReadFile(path);
}

// Cuts the same stream either way, so both packagings can be held to one decoded reference.
std::vector<Bytes> Buffers(const Bytes& stream, bool accessUnits) {
  std::vector<Bytes> buffers;
  if (accessUnits) {
    for (const h264::ByteSpan& au : h264::CutAccessUnits(stream.data(), stream.size()))
      buffers.emplace_back(stream.begin() + static_cast<long>(au.begin), stream.begin() + static_cast<long>(au.end));
  } else {
    for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(stream.data(), stream.size()))
      buffers.emplace_back(stream.begin() + static_cast<long>(nal.begin), stream.begin() + static_cast<long>(nal.end));
  }
  return buffers;
}

bool HasIdr(const EncodedFrame& f) {
  // A frame may open with a delimiter, parameter sets or an SEI, so every unit is looked at, not
  // just the first.
  for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(f.data, f.length))
    if (h264::NalTypeOf(f.data[nal.header]) == h264::kNalIdrSlice) return true;
  return false;
}

class RealStreams : public ::testing::TestWithParam<RealStream> {};

TEST_P(RealStreams, GiveOneFramePerPictureThatDecodeAsTheStreamDoes) {
  const std::string folder = TestFolder();
  const Bytes stream = MakeStream(GetParam(), folder);
  ASSERT_FALSE(stream.empty());
  const Bytes decoded = DecodeWithFfmpeg(folder + "/source.h264", folder + "/source.yuv");
  // In yuv420p the two chroma planes add half the luma size: 24576 + 12288 = 36864 bytes per
  // picture.
  const size_t pictureBytes = 192 * 128 * 3 / 2;
  ASSERT_EQ(decoded.size(), kPictures * pictureBytes);
  for (bool accessUnits : {false, true}) {
    SCOPED_TRACE(accessUnits ? "one access unit per buffer" : "one NAL unit per buffer");
    SplitterState state;
    ResetStreamSplitter(state);
    for (const Bytes& b : Buffers(stream, accessUnits)) SplitBuffer(state, b.data(), static_cast<int32_t>(b.size()));
    // A picture is queued when the next one begins, so the last of the 40 would otherwise stay
    // pending.
    SavePendingFrame(state);
    RecordedLog().clear();
    Bytes output;
    int frames = 0, idrs = 0;
    // The step also runs on continue, so frames is the index of f in the queue, IDR or not.
    for (const EncodedFrame* f = state.frames.front(); f != nullptr; f = f->next, ++frames) {
      output.insert(output.end(), f->data, f->data + f->length);
      if (!HasIdr(*f)) continue;
      ++idrs;
      const std::string alone = folder + "/idr" + std::to_string(frames) + ".h264";
      WriteFile(alone, Bytes(f->data, f->data + f->length));
      EXPECT_EQ(f->hasHeader, 1) << "frame " << frames;
      // Queue order is decoding order while the reference is in display order, yet an IDR has the
      // same index in both: everything before it is shown before it, even with B-frames. An IDR at
      // index 12 is compared with bytes 442368 up to 479232.
      EXPECT_EQ(DecodeWithFfmpeg(alone, alone + ".yuv"),
                Bytes(decoded.begin() + static_cast<long>(frames * pictureBytes),
                      decoded.begin() + static_cast<long>((frames + 1) * pictureBytes)))
          << "IDR frame " << frames << " on its own";
    }
    EXPECT_EQ(frames, kPictures);
    // The first IDR has the stream's opening sets in any case. A second one is needed to show that
    // later IDR frames carry theirs too.
    EXPECT_GE(idrs, 2);
    WriteFile(folder + "/output.h264", output);
    // The pictures are compared, not the bytes, because sets added to an IDR frame make the output
    // differ from the source.
    EXPECT_EQ(DecodeWithFfmpeg(folder + "/output.h264", folder + "/output.yuv"), decoded);
    state.frames.ReleaseAll();
  }
}

// The second stream fixes its IDR distance at 12 by setting both keyint limits and turning scene
// cuts off. Its later IDR pictures come without sets, which the splitter has to supply.
INSTANTIATE_TEST_SUITE_P(
    Libx264, RealStreams,
    ::testing::Values(RealStream{"delimiters_four_slices", "aud=1:slices=4:keyint=10:bframes=0"},
                      RealStream{"b_pyramid_sets_once", "bframes=3:b-pyramid=normal:keyint=12:min-keyint=12:scenecut=0"}),
    [](const ::testing::TestParamInfo<RealStream>& info) { return std::string(info.param.name); });

}  // namespace
