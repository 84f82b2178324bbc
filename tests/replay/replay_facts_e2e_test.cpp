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

const Packaging kPackagings[] = {
    {"nal", "packaging=nal", nullptr},
    {"au_late", "packaging=au,latency=2", nullptr},
    {"recording_latency3", "", "latency3.norvrec"},
};

std::vector<ReplayRow> Rows() { return ReplayRows(kPackagings, sizeof kPackagings / sizeof kPackagings[0]); }

class ReplayedFacts : public testing::TestWithParam<ReplayRow> {};

void PrintTo(const ReplayRow& row, std::ostream* os) { *os << row.stream.name << " " << row.packaging.name; }

}  // namespace

TEST_P(ReplayedFacts, EachUnitCodesThePictureFfprobeShowsItAs) {
  const ReplayRow& row = GetParam();
  const RealStream& stream = row.stream;
  const std::vector<Bytes> truth = GroundTruthAccessUnits(stream);
  ASSERT_GT(truth.size(), 24u) << "no ground truth for " << stream.name;
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  // The content is the replay's; the clip only sets the size and the count.
  const Clip clip = MovingPattern(stream.width, stream.height, static_cast<int>(truth.size()));
  ScopedBehaviour behaviour(ReplayProfile(row));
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
                         [](const testing::TestParamInfo<ReplayRow>& info) {
                           return std::string(info.param.stream.name) + "_" + info.param.packaging.name;
                         });
