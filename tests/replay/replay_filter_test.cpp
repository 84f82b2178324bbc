// The stand-in filter's replay=PATH through a real Wine graph: a recording
// comes out sample by sample once its `after` pictures came in, with its
// bytes, flags and times, whatever the input; an Annex B stream one access
// unit per picture, delayed by latency and packed by the profile; input past
// the replay gives nothing; and a file that cannot be replayed fails the
// filter's creation with its own code.
#include <gtest/gtest.h>
#include <windows.h>
#include <vfwmsgs.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "common/h264/nal_types.h"
#include "common/recording/sample_recording.h"
#include "encoder/soft_encoder_settings.h"
#include "modules/dshow/video_types.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/h264/test_pattern.h"
#include "tests/replay/real_streams.h"

namespace {

constexpr dshow::VideoSize kSize{176, 144};

std::wstring Wide(const std::string& text) { return std::wstring(text.begin(), text.end()); }

class Replay : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_TRUE(module_.loaded());
    folder_ = TestFolder();
  }
  void TearDown() override {
    graph_.reset();
    encoder_.Reset();
    CoUninitialize();
    if (!HasFailure()) RemoveTestFolder();
  }

  HRESULT Create(const std::wstring& profile) {
    ScopedEnvironmentVariable variable(kBehaviourVariable, profile.c_str());
    return module_.CreateFilter(&encoder_);
  }

  void Start(const std::wstring& profile) {
    ASSERT_EQ(Create(profile), S_OK);
    graph_ = std::make_unique<EncoderGraph>();
    ASSERT_EQ(graph_->Build(encoder_.get(), kSize), S_OK);
    ASSERT_EQ(graph_->Run(), S_OK);
  }

  // What one more picture of the pattern brought out.
  std::vector<GrabbedSample> Push(int index) {
    EXPECT_EQ(graph_->Push(MovingPatternFrame(kSize.width, kSize.height, index)), S_OK);
    return graph_->TakeGrabbed();
  }

  std::vector<GrabbedSample> End() {
    EXPECT_EQ(graph_->feeder().EndStream(), S_OK);
    EXPECT_TRUE(graph_->WaitForCompletion());
    return graph_->TakeGrabbed();
  }

  SoftEncoderModule module_;
  ComPtr<IBaseFilter> encoder_;
  std::unique_ptr<EncoderGraph> graph_;
  std::string folder_;
};

recording::Sample Recorded(uint32_t after, uint32_t flags, int64_t start, int64_t stop, Bytes bytes) {
  recording::Sample s;
  s.after = after;
  s.flags = flags;
  s.start = start;
  s.stop = stop;
  s.bytes = std::move(bytes);
  return s;
}

TEST_F(Replay, ARecordingComesOutOnceItsPicturesCameInWithItsFlagsAndTimes) {
  // Not even H.264: a recording is replayed as it stands.
  const std::vector<recording::Sample> samples = {
      Recorded(1, recording::kSyncPoint | recording::kTimed, 100, 200, {0, 0, 0, 1, 0x67, 1}),
      Recorded(1, recording::kSyncPoint, 0, 0, {0, 0, 1, 0x68, 2}),
      Recorded(3, recording::kTimed, -400000, 0, {0, 0, 0, 1, 0x41, 3, 4}),
      Recorded(6, 0, 0, 0, {9, 9, 9}),
  };
  const std::string path = folder_ + "/stream.norvrec";
  WriteBytes(path, recording::SerializeRecording(samples));
  Start(L"replay=" + Wide(path) + L",packaging=au,startcode=3,latency=2");

  // Neither packaging, start codes nor latency touch a recording: the
  // samples due after each picture, then the end of the stream lets the rest out.
  std::vector<std::vector<GrabbedSample>> out;
  for (int i = 0; i < 4; ++i) out.push_back(Push(i));
  out.push_back(End());
  const std::vector<std::vector<size_t>> expected = {{0, 1}, {}, {2}, {}, {3}};
  for (size_t step = 0; step < expected.size(); ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    ASSERT_EQ(out[step].size(), expected[step].size());
    for (size_t k = 0; k < expected[step].size(); ++k) {
      const recording::Sample& want = samples[expected[step][k]];
      const GrabbedSample& got = out[step][k];
      EXPECT_EQ(got.bytes, want.bytes);
      EXPECT_EQ(got.sync, (want.flags & recording::kSyncPoint) != 0);
      const bool timed = (want.flags & recording::kTimed) != 0;
      EXPECT_EQ(got.hasStart, timed);
      EXPECT_EQ(got.hasStop, timed);
      if (timed) {
        EXPECT_EQ(got.start, want.start);
        EXPECT_EQ(got.stop, want.stop);
      }
    }
  }
}

TEST_F(Replay, InputPastTheRecordingBringsNothingAndAStartReplaysFromTheBeginning) {
  const std::vector<recording::Sample> samples = {Recorded(1, 0, 0, 0, {0, 0, 0, 1, 0x65, 1}),
                                                  Recorded(2, 0, 0, 0, {0, 0, 0, 1, 0x41, 2})};
  const std::string path = folder_ + "/short.norvrec";
  WriteBytes(path, recording::SerializeRecording(samples));
  Start(L"replay=" + Wide(path));
  EXPECT_EQ(Push(0).size(), 1u);
  EXPECT_EQ(Push(1).size(), 1u);
  for (int i = 2; i < 6; ++i) EXPECT_TRUE(Push(i).empty()) << "picture " << i;
  EXPECT_TRUE(End().empty());
  ASSERT_EQ(graph_->Stop(), S_OK);
  ASSERT_EQ(graph_->Run(), S_OK);
  const std::vector<GrabbedSample> again = Push(0);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].bytes, samples[0].bytes);
}

// A real stream as Annex B, with the profile's latency, packaging and start
// codes: access unit i after picture i + latency, its units as they were.
enum class Packing {
  kUnit,        // packaging=nal: one unit per sample
  kAccessUnit,  // packaging=au: one sample per access unit
  kSets,        // packaging=params: the SPS and PPS in one sample, every other unit in its own
};

struct AnnexBCase {
  const char* name;
  const char* profile;
  int latency;
  Packing packing;
  int startCodeBytes;
  bool stamped;  // stamp: access unit i has picture i's times
};

class AnnexBReplay : public Replay, public testing::WithParamInterface<AnnexBCase> {};

TEST_P(AnnexBReplay, EachAccessUnitLeavesAfterItsPictureWithItsOwnUnits) {
  const AnnexBCase& c = GetParam();
  const RealStream& stream = kRealStreams[0];  // libx264, delimiters and four slices
  const std::vector<Bytes> truth = GroundTruthAccessUnits(stream);
  ASSERT_GT(truth.size(), 24u);
  Start(L"replay=" + Wide(StreamFile(stream, "h264")) + L"," + Wide(c.profile));
  std::vector<std::vector<GrabbedSample>> out;
  for (size_t i = 0; i < truth.size() + 3; ++i) out.push_back(Push(static_cast<int>(i)));
  out.push_back(End());
  size_t next = 0;
  for (size_t step = 0; step < out.size(); ++step) {
    SCOPED_TRACE("after picture " + std::to_string(step));
    // Pictures past the stream's end bring nothing; the end lets the held ones out.
    const size_t pictures = step + 1;
    const size_t latency = static_cast<size_t>(c.latency);
    const size_t dueBy =
        step == out.size() - 1 ? truth.size() : std::min(truth.size(), pictures > latency ? pictures - latency : 0);
    const size_t first = next;
    std::vector<Unit> want;
    std::vector<size_t> accessUnitOf;  // of each unit wanted
    for (; next < dueBy; ++next) {
      const std::vector<Unit> units = UnitsOf(truth[next]);
      want.insert(want.end(), units.begin(), units.end());
      accessUnitOf.insert(accessUnitOf.end(), units.size(), next);
    }
    std::vector<Unit> got;
    for (const GrabbedSample& s : out[step]) {
      const std::vector<Unit> units = UnitsOf(s.bytes);
      ASSERT_FALSE(units.empty());
      ASSERT_LT(got.size(), accessUnitOf.size());
      if (c.packing == Packing::kUnit) {
        EXPECT_EQ(units.size(), 1u);
      }
      if (c.packing == Packing::kSets) {
        EXPECT_TRUE(units.size() == 1 || std::all_of(units.begin(), units.end(), IsParameterSet));
      }
      // Sync points and times are the access unit's.
      const size_t index = accessUnitOf[got.size()];
      const std::vector<Unit> own = UnitsOf(truth[index]);
      const bool idr = std::any_of(own.begin(), own.end(), [](const Unit& u) { return u.type == h264::kNalIdrSlice; });
      EXPECT_EQ(s.sync, idr) << "access unit " << index;
      EXPECT_EQ(s.hasStart, c.stamped);
      if (c.stamped) {
        EXPECT_EQ(s.start, static_cast<REFERENCE_TIME>(index) * 400000);
      }
      got.insert(got.end(), units.begin(), units.end());
    }
    if (c.packing == Packing::kAccessUnit) {
      EXPECT_EQ(out[step].size(), dueBy - first);
    }
    ASSERT_EQ(got, want);
    for (const Unit& u : got) EXPECT_EQ(u.startCodeBytes, c.startCodeBytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, AnnexBReplay,
    testing::Values(AnnexBCase{"nal", "packaging=nal", 0, Packing::kUnit, 4, false},
                    AnnexBCase{"au_latency3_stamp", "packaging=au,latency=3,stamp", 3, Packing::kAccessUnit, 4, true},
                    AnnexBCase{"params_startcode3", "packaging=params,startcode=3", 0, Packing::kSets, 3, false}),
    [](const testing::TestParamInfo<AnnexBCase>& info) { return std::string(info.param.name); });

TEST_F(Replay, AFileThatCannotBeReplayedFailsTheCreationWithItsOwnCode) {
  const std::vector<uint8_t> good = recording::SerializeRecording({Recorded(1, 0, 0, 0, {0, 0, 1, 0x65})});
  WriteBytes(folder_ + "/cut.norvrec", std::vector<uint8_t>(good.begin(), good.end() - 2));
  WriteBytes(folder_ + "/bad_flags.norvrec", [&] {
    std::vector<uint8_t> b = good;
    b[12] = 0x80;
    return b;
  }());
  WriteBytes(folder_ + "/no_units.h264", std::vector<uint8_t>(64, 0xAB));
  WriteBytes(folder_ + "/stream.txt", {0, 0, 0, 1, 0x65, 0x88});
  struct Case {
    const char* file;
    HRESULT result;
  };
  const Case cases[] = {
      {"missing.h264", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
      {"cut.norvrec", VFW_E_INVALID_FILE_FORMAT},
      {"bad_flags.norvrec", VFW_E_INVALID_FILE_FORMAT},
      {"no_units.h264", VFW_E_INVALID_FILE_FORMAT},
      {"stream.txt", VFW_E_UNKNOWN_FILE_TYPE},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Create(L"replay=" + Wide(folder_ + "/" + c.file)), c.result) << c.file;
    EXPECT_FALSE(encoder_) << c.file;
  }
  // Through the settings interface the same answer, and the profile in force stays.
  ASSERT_EQ(Create(L"stamp"), S_OK);
  const std::wstring missing = L"replay=" + Wide(folder_ + "/missing.264");
  EXPECT_EQ(SettingsOf(encoder_.get())->SetBehaviour(missing.c_str()), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  SoftEncoderBehaviour kept{};
  ASSERT_EQ(SettingsOf(encoder_.get())->GetBehaviour(&kept), S_OK);
  EXPECT_EQ(kept.stamp, 1);
  EXPECT_EQ(kept.replayPath[0], L'\0');
  // An empty path is no profile.
  encoder_.Reset();
  EXPECT_EQ(Create(L"replay="), E_INVALIDARG);
}

}  // namespace
