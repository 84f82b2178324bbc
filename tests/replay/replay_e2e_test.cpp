// Real encoders' streams (libx264, openh264, and streams derived from
// openh264's) through Norvane.dll under Wine: the stand-in filter replays
// each (replay=PATH) in every packaging, behind the real graph, library and
// property frame; the encoder's own samples are replayed as it delivered
// them and three pictures later. Frames out are the access units in, by the
// stream's own ground truth; each frame holds its access unit's units, the
// SPS and PPS as its header; an IDR frame without sets of its own gets the
// ones in force unless the host asked for global headers, and decodes on its
// own as cleanly as the encoder's own access unit does; and the whole output
// decodes exactly as the original, with ffmpeg saying what it says of it.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "common/h264/nal_types.h"
#include "tests/replay/access_unit_checks.h"
#include "tests/replay/real_streams.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"

namespace {

const Packaging kPackagings[] = {
    {"nal", "packaging=nal", nullptr},
    {"au", "packaging=au", nullptr},
    {"params", "packaging=params", nullptr},
    {"nal_startcode3", "packaging=nal,startcode=3", nullptr},
    {"recording", "", "norvrec"},
    {"recording_latency3", "", "latency3.norvrec"},
};

std::vector<ReplayRow> Rows() { return ReplayRows(kPackagings, sizeof kPackagings / sizeof kPackagings[0]); }

// What ffmpeg says of the encoder's own access unit decoded alone, when it
// brings its own SPS and PPS; nothing otherwise. (An SEI after a picture's
// last slice, before the next delimiter, makes it say so.)
std::string SaidOfTheAccessUnit(const Bytes& accessUnit, const std::string& file) {
  const std::vector<Unit> units = UnitsOf(accessUnit);
  const bool sps = std::any_of(units.begin(), units.end(), [](const Unit& u) { return u.type == h264::kNalSps; });
  const bool pps = std::any_of(units.begin(), units.end(), [](const Unit& u) { return u.type == h264::kNalPps; });
  std::string said;
  if (sps && pps && WriteBinaryFile(file + ".h264", accessUnit)) DecodeWithFfmpeg(file, said);
  return said;
}

// Every IDR frame on its own decodes to one picture, ffmpeg saying no more
// than of the encoder's own access unit; in a stream without B pictures, to
// the original's picture at its place.
testing::AssertionResult IdrFramesDecodeAlone(const std::vector<DeliveredFrame>& frames,
                                              const std::vector<Bytes>& truth, const RealStream& stream,
                                              const std::string& name) {
  const size_t pictureSize = static_cast<size_t>(stream.width) * stream.height * 3 / 2;
  const Bytes original = ReadBinaryFile(StreamFile(stream, "decoded.yuv"));
  int idrFrames = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!HasIdrSlice(UnitsOf(frames[i].data))) continue;
    ++idrFrames;
    const std::string file = name + "-idr" + std::to_string(i);
    if (!WriteBinaryFile(file + ".h264", frames[i].data)) return testing::AssertionFailure() << "cannot write " << file;
    std::string said;
    const int code = DecodeWithFfmpeg(file, said);
    const std::string expected = i < truth.size() ? SaidOfTheAccessUnit(truth[i], file + "-own") : "";
    const Bytes picture = ReadBinaryFile(file + ".yuv");
    if (code != 0 || said != expected || picture.size() != pictureSize) {
      return testing::AssertionFailure() << "IDR frame " << i << " alone: ffmpeg answered " << code << ", "
                                         << picture.size() << " bytes, " << said
                                         << "(of its own access unit: " << expected << ")";
    }
    if (stream.bFrames == 0 && (original.size() < (i + 1) * pictureSize ||
                                !std::equal(picture.begin(), picture.end(), original.begin() + i * pictureSize))) {
      return testing::AssertionFailure() << "IDR frame " << i << " alone decodes to another picture";
    }
  }
  if (idrFrames < 2) return testing::AssertionFailure() << "only " << idrFrames << " IDR frames";
  return testing::AssertionSuccess();
}

class RealStreamReplay : public testing::TestWithParam<ReplayRow> {};

void PrintTo(const ReplayRow& row, std::ostream* os) { *os << row.stream.name << " " << row.packaging.name; }

}  // namespace

TEST_P(RealStreamReplay, FramesAreTheAccessUnitsAndDecodeAsTheOriginal) {
  const ReplayRow& row = GetParam();
  const RealStream& stream = row.stream;
  const std::vector<Bytes> truth = GroundTruthAccessUnits(stream);
  ASSERT_GT(truth.size(), 24u) << "no ground truth for " << stream.name;
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  // The content is the replay's; the clip only sets the size and the count.
  const Clip clip = MovingPattern(stream.width, stream.height, static_cast<int>(truth.size()));
  ScopedBehaviour behaviour(ReplayProfile(row));
  for (bool global : {false, true}) {
    SCOPED_TRACE(global ? "global headers" : "headers in the stream");
    const std::string name = std::string(stream.name) + "-" + row.packaging.name + (global ? "-global" : "");
    HostSession host(lib);
    EncoderParams params = SettingsFor(clip, global, stream.idrInterval);
    params.max_b_frames = stream.bFrames;
    ASSERT_EQ(host.Open(params), NORV_OK);
    const Bytes outOfBand = global ? host.FetchParameterSets() : Bytes{};
    host.EncodeAll(clip);
    ASSERT_EQ(host.Close(), NORV_OK);

    const std::vector<DeliveredFrame>& frames = host.delivered();
    EXPECT_TRUE(FramesAreTheAccessUnits(frames, truth, global));
    if (!global) {
      EXPECT_TRUE(IdrFramesDecodeAlone(frames, truth, stream, name));
    }
    Bytes whole = outOfBand;
    const Bytes own = host.Stream();
    whole.insert(whole.end(), own.begin(), own.end());
    EXPECT_TRUE(DecodesAsTheOriginal(whole, stream, name));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, RealStreamReplay, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<ReplayRow>& info) {
                           return std::string(info.param.stream.name) + "_" + info.param.packaging.name;
                         });
