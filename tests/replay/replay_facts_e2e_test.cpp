// Real encoders' streams replayed behind the library's second interface:
// the facts of libx264's B pyramid and of openh264's streams against what
// ffprobe shows, in the packagings encoders use, and the pictures as ffmpeg
// decodes the original.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/replay/access_unit_checks.h"
#include "tests/replay/real_streams.h"
#include "tests/session/facts_checks.h"
#include "tests/session/second_host.h"

namespace {

struct Packaging {
  const char* name;
  const char* profile;    // after replay=PATH
  const char* recording;  // replays NAME.RECORDING, the encoder's own samples; null: NAME.h264
};

const Packaging kPackagings[] = {
    {"nal", "packaging=nal", nullptr},
    {"au_late", "packaging=au,latency=2", nullptr},
    {"recording_latency3", "", "latency3.norvrec"},
};

struct Row {
  RealStream stream;
  Packaging packaging;
};

std::vector<Row> Rows() {
  std::vector<Row> rows;
  for (size_t s = 0; s < kRealStreamCount; ++s) {
    for (const Packaging& p : kPackagings) {
      if (p.recording == nullptr || kRealStreams[s].recordedPerPicture) rows.push_back({kRealStreams[s], p});
    }
  }
  return rows;
}

class ReplayedFacts : public testing::TestWithParam<Row> {};

void PrintTo(const Row& row, std::ostream* os) { *os << row.stream.name << " " << row.packaging.name; }

}  // namespace

TEST_P(ReplayedFacts, EachUnitCodesThePictureFfprobeShowsItAs) {
  const Row& row = GetParam();
  const RealStream& stream = row.stream;
  const std::vector<Bytes> truth = GroundTruthAccessUnits(stream);
  ASSERT_GT(truth.size(), 24u) << "no ground truth for " << stream.name;
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  // The content is the replay's; the clip only sets the size and the count.
  const Clip clip = MovingPattern(stream.width, stream.height, static_cast<int>(truth.size()));
  const char* file = row.packaging.recording != nullptr ? row.packaging.recording : "h264";
  std::string profile = "replay=" + StreamFile(stream, file);
  if (*row.packaging.profile != '\0') profile += std::string(",") + row.packaging.profile;
  ScopedBehaviour behaviour(profile);
  const std::string name = std::string(stream.name) + "-" + row.packaging.name;
  SecondHost host(SecondTable(lib));
  EncoderParams params = SettingsFor(clip, false, stream.idrInterval);
  params.max_b_frames = stream.bFrames;
  ASSERT_EQ(host.Open(params, NORV_FORMAT_I420, 40), NORV_OK);
  host.EncodeAll(clip.frames, 7000, 40);
  EXPECT_TRUE(host.receiveFaults().empty());
  ExpectFactsMatchTheStream(host, truth.size(), name);
  EXPECT_TRUE(DecodesAsTheOriginal(host.Stream(), stream, name));
  EXPECT_EQ(host.Close(), NORV_OK);
}

INSTANTIATE_TEST_SUITE_P(Streams, ReplayedFacts, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.stream.name) + "_" + info.param.packaging.name;
                         });
