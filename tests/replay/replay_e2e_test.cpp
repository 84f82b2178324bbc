// Real encoders' streams (libx264, openh264) through Norvane.dll under Wine:
// the stand-in filter replays each (replay=PATH) in every packaging, behind
// the real graph, library and property frame. Frames out are the access units
// in, by the stream's own ground truth; each frame holds its access unit's
// units, the SPS and PPS as its header; an IDR frame without sets of its own
// gets the ones in force unless the host asked for global headers, and
// decodes on its own; and the whole output decodes exactly as the original.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/h264/nal_types.h"
#include "tests/replay/real_streams.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"

namespace {

struct Packaging {
  const char* name;
  const char* profile;  // after replay=PATH
  bool recording;       // replays NAME.norvrec, the encoder's own samples
};

const Packaging kPackagings[] = {
    {"nal", "packaging=nal", false},
    {"au", "packaging=au", false},
    {"params", "packaging=params", false},
    {"nal_startcode3", "packaging=nal,startcode=3", false},
    {"recording", "", true},
};

struct Row {
  RealStream stream;
  Packaging packaging;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (size_t s = 0; s < kRealStreamCount; ++s) {
    for (const Packaging& p : kPackagings) {
      if (!p.recording || kRealStreams[s].recordedPerPicture) rows.push_back({kRealStreams[s], p});
    }
  }
  return rows;
}

// The SPS and PPS of units (sets true), or all the others.
std::vector<Unit> Only(const std::vector<Unit>& units, bool sets) {
  std::vector<Unit> kept;
  for (const Unit& u : units) {
    if (IsParameterSet(u) == sets) kept.push_back(u);
  }
  return kept;
}

bool HasIdrSlice(const std::vector<Unit>& units) {
  return std::any_of(units.begin(), units.end(), [](const Unit& u) { return u.type == h264::kNalIdrSlice; });
}

std::string Describe(const std::vector<Unit>& units) {
  std::string text;
  for (const Unit& u : units) text += std::to_string(u.type) + " ";
  return text;
}

// Frame i is access unit i: its other units as they were, and as its header
// (after a leading delimiter) the access unit's own sets, or for an IDR
// without any, when the sets go in the stream, the latest SPS and PPS. Each
// of these streams has one PPS in force at a time.
testing::AssertionResult FramesAreTheAccessUnits(const std::vector<DeliveredFrame>& frames,
                                                 const std::vector<Bytes>& truth, bool globalHeaders) {
  std::vector<Unit> latest;
  for (size_t i = 0; i < std::min(frames.size(), truth.size()); ++i) {
    const std::vector<Unit> unit = UnitsOf(truth[i]);
    const std::vector<Unit> frame = UnitsOf(frames[i].data);
    std::vector<Unit> sets = Only(unit, true);
    if (sets.empty() && HasIdrSlice(unit) && !globalHeaders) sets = latest;
    for (const Unit& s : Only(unit, true)) {
      auto same = std::find_if(latest.begin(), latest.end(), [&s](const Unit& l) { return l.type == s.type; });
      if (same != latest.end()) latest.erase(same);
      latest.push_back(s);
    }
    std::sort(latest.begin(), latest.end(), [](const Unit& a, const Unit& b) { return a.type < b.type; });
    if (Only(frame, false) != Only(unit, false)) {
      return testing::AssertionFailure() << "frame " << i << " holds units " << Describe(frame) << "for "
                                         << Describe(unit);
    }
    if (Only(frame, true) != sets || frames[i].hasHeader != (sets.empty() ? 0 : 1)) {
      return testing::AssertionFailure() << "frame " << i << " (" << Describe(frame) << ", hasHeader "
                                         << frames[i].hasHeader << ") should have the header " << Describe(sets);
    }
    const size_t lead = !frame.empty() && frame[0].type == h264::kNalDelimiter ? 1 : 0;
    for (size_t k = 0; k < sets.size(); ++k) {
      if (frame[lead + k].type != sets[k].type)
        return testing::AssertionFailure() << "frame " << i << "'s header is not in front: " << Describe(frame);
    }
  }
  if (frames.size() != truth.size())
    return testing::AssertionFailure() << frames.size() << " frames for " << truth.size() << " access units";
  return testing::AssertionSuccess();
}

// Every IDR frame on its own decodes to one picture, without an error; in a
// stream without B pictures, to the original's picture at its place.
testing::AssertionResult IdrFramesDecodeAlone(const std::vector<DeliveredFrame>& frames, const RealStream& stream,
                                              const std::string& name) {
  const size_t pictureSize = static_cast<size_t>(stream.width) * stream.height * 3 / 2;
  const Bytes original = ReadBinaryFile(StreamFile(stream, "decoded.yuv"));
  int idrFrames = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!HasIdrSlice(UnitsOf(frames[i].data))) continue;
    ++idrFrames;
    const std::string file = name + "-idr" + std::to_string(i);
    if (!WriteBinaryFile(file + ".h264", frames[i].data)) return testing::AssertionFailure() << "cannot write " << file;
    const int code = RunHostCommand("/usr/bin/ffmpeg -nostdin -y -v error -f h264 -i '" + file +
                                    ".h264' -f rawvideo -pix_fmt yuv420p '" + file + ".yuv' > '" + file + ".txt' 2>&1");
    const std::string errors = ReadTextFile(file + ".txt");
    const Bytes picture = ReadBinaryFile(file + ".yuv");
    if (code != 0 || !errors.empty() || picture.size() != pictureSize) {
      return testing::AssertionFailure() << "IDR frame " << i << " alone: ffmpeg answered " << code << ", "
                                         << picture.size() << " bytes, " << errors;
    }
    if (stream.bFrames == 0 && (original.size() < (i + 1) * pictureSize ||
                                !std::equal(picture.begin(), picture.end(), original.begin() + i * pictureSize))) {
      return testing::AssertionFailure() << "IDR frame " << i << " alone decodes to another picture";
    }
  }
  if (idrFrames < 2) return testing::AssertionFailure() << "only " << idrFrames << " IDR frames";
  return testing::AssertionSuccess();
}

class RealStreamReplay : public testing::TestWithParam<Row> {};

void PrintTo(const Row& row, std::ostream* os) { *os << row.stream.name << " " << row.packaging.name; }

}  // namespace

TEST_P(RealStreamReplay, FramesAreTheAccessUnitsAndDecodeAsTheOriginal) {
  const Row& row = GetParam();
  const RealStream& stream = row.stream;
  const std::vector<Bytes> truth = GroundTruthAccessUnits(stream);
  ASSERT_GT(truth.size(), 24u) << "no ground truth for " << stream.name;
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  // The content is the replay's; the clip only sets the size and the count.
  const Clip clip = MovingPattern(stream.width, stream.height, static_cast<int>(truth.size()));
  std::string profile = "replay=" + StreamFile(stream, row.packaging.recording ? "norvrec" : "h264");
  if (*row.packaging.profile != '\0') profile += std::string(",") + row.packaging.profile;
  ScopedBehaviour behaviour(profile);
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
    if (!global) EXPECT_TRUE(IdrFramesDecodeAlone(frames, stream, name));
    Bytes whole = outOfBand;
    const Bytes own = host.Stream();
    whole.insert(whole.end(), own.begin(), own.end());
    ASSERT_TRUE(WriteBinaryFile(name + ".h264", whole));
    EXPECT_TRUE(StreamFileDecodesTo(name + ".h264", StreamFile(stream, "decoded.yuv")));
  }
}

INSTANTIATE_TEST_SUITE_P(Streams, RealStreamReplay, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.stream.name) + "_" + info.param.packaging.name;
                         });
