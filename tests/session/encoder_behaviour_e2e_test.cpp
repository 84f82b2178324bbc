// Frames in, H.264 out, against every way the encoder filter can behave: the
// software filter's behaviour profiles (time stamps, delay, B-frames, one
// sample per access unit, delimiters, SEI, several slices, three-byte start
// codes) through the real graph and property frame. Each stream decodes
// bit-exact with ffmpeg, one frame per picture, the header exactly on the IDR
// access units, and the header and the out-of-band parameter sets are the
// first SPS and PPS the filter makes, run on its own with the same settings.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "tests/encoder/access_units.h"
#include "tests/encoder/encoder_test_support.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

struct NalUnit {
  int type;
  int refIdc;
  Bytes bytes;  // with its start code, three or four bytes
};

// The NAL units of an Annex B byte string.
std::vector<NalUnit> UnitsOf(const Bytes& stream) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < stream.size(); ++i) {
    if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
    starts.push_back(i > 0 && stream[i - 1] == 0 && (starts.empty() || i - 1 > starts.back() + 3) ? i - 1 : i);
    i += 2;
  }
  std::vector<NalUnit> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    size_t end = k + 1 < starts.size() ? starts[k + 1] : stream.size();
    Bytes bytes(stream.begin() + starts[k], stream.begin() + end);
    size_t header = bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 ? 4 : 3;
    units.push_back({bytes[header] & 0x1F, bytes[header] >> 5, bytes});
  }
  return units;
}

// The first SPS and the first PPS of the stream, one after the other.
Bytes FirstParameterSets(const std::vector<DeliveredFrame>& frames) {
  Bytes sps, pps;
  for (const DeliveredFrame& f : frames) {
    for (const NalUnit& u : UnitsOf(f.data)) {
      if (u.type == 7 && sps.empty()) sps = u.bytes;
      if (u.type == 8 && pps.empty()) pps = u.bytes;
    }
  }
  sps.insert(sps.end(), pps.begin(), pps.end());
  return sps;
}

constexpr REFERENCE_TIME kFrameDuration = 400000;  // 25 frames a second, the tests' settings

class ComApartment {
 public:
  ComApartment() : initialized_(SUCCEEDED(CoInitialize(nullptr))) {}
  ~ComApartment() {
    if (initialized_) CoUninitialize();
  }
  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  const bool initialized_;
};

// The first SPS and the first PPS as the stand-in filter itself makes them,
// with the profile in force and the settings the library gives the clip: key
// frames every 12 (the page's entry 1), bFrames B pictures, no aspect class
// (11:9 is none of the page's), at the clip's frame rate. The filter is
// deterministic, so these are the units of the library's own stream.
Bytes EncodersFirstParameterSets(const Clip& clip, int32_t bFrames) {
  ComApartment apartment;
  SoftEncoderModule module;
  EXPECT_TRUE(module.loaded());
  ComPtr<IBaseFilter> encoder;
  if (!module.loaded() || module.CreateFilter(&encoder) != S_OK) return {};
  SoftEncoderSettings settings = ReadSettings(encoder.get());
  settings.gopChoice = 1;
  settings.bFrames = bFrames;
  settings.aspectClass = 0;
  EXPECT_EQ(SettingsOf(encoder.get())->SetSettings(&settings), S_OK);
  EncoderGraph graph;
  const dshow::VideoSize size{clip.width, clip.height};
  if (graph.Build(encoder.get(), size, kFrameDuration) != S_OK || graph.Run() != S_OK) return {};
  // The filter delivers inside the push; a picture held back for latency
  // comes out a few pushes later.
  Bytes sps, pps;
  for (size_t i = 0; i < clip.frames.size() && (sps.empty() || pps.empty()); ++i) {
    EXPECT_EQ(graph.Push(clip.frames[i]), S_OK);
    for (const SampleNalUnit& u : NalUnitsOf(graph.TakeGrabbed())) {
      if (u.type == 7 && sps.empty()) sps = u.bytes;
      if (u.type == 8 && pps.empty()) pps = u.bytes;
    }
  }
  if (sps.empty() || pps.empty()) return {};
  sps.insert(sps.end(), pps.begin(), pps.end());
  return sps;
}

// One access unit each: the header (SPS then PPS, after a delimiter if there
// is one) exactly on the IDR ones, and no other parameter set anywhere.
testing::AssertionResult HeadersOnTheIdrAccessUnits(const std::vector<DeliveredFrame>& frames) {
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<int> types;
    for (const NalUnit& u : UnitsOf(frames[i].data)) types.push_back(u.type);
    if (types.empty()) return testing::AssertionFailure() << "frame " << i << " has no NAL unit";
    const bool idr = std::find(types.begin(), types.end(), 5) != types.end();
    const size_t lead = types[0] == 9 ? 1 : 0;
    const bool header = types.size() > lead + 1 && types[lead] == 7 && types[lead + 1] == 8;
    const long sets = std::count(types.begin(), types.end(), 7) + std::count(types.begin(), types.end(), 8);
    if (frames[i].hasHeader != (idr ? 1 : 0) || header != idr || sets != (idr ? 2 : 0)) {
      return testing::AssertionFailure() << "frame " << i << ": idr " << idr << ", hasHeader " << frames[i].hasHeader
                                         << ", " << sets << " parameter sets";
    }
    if (std::count(types.begin(), types.end(), 9) > 1) {
      return testing::AssertionFailure() << "frame " << i << " holds more than one access unit";
    }
  }
  return testing::AssertionSuccess();
}

struct Behaviour {
  const char* name;  // for the test's name and its files
  const char* profile;
  int32_t bFrames;
  int latency = 0;  // the profile's latency=K
  int slices = 1;   // the profile's slices=S
  bool delimited = false;
  bool sei = false;
};

// The frames look as the profile makes them: so a row tests what it names.
testing::AssertionResult ShapedByTheProfile(const std::vector<DeliveredFrame>& frames, const Behaviour& b) {
  int nonReference = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    std::vector<int> types;
    for (const NalUnit& u : UnitsOf(frames[i].data)) {
      types.push_back(u.type);
      nonReference += u.type == 1 && u.refIdc == 0 ? 1 : 0;
    }
    if (types.empty()) return testing::AssertionFailure() << "frame " << i << " holds no unit";
    const long slices = std::count(types.begin(), types.end(), 1) + std::count(types.begin(), types.end(), 5);
    const bool idr = std::find(types.begin(), types.end(), 5) != types.end();
    const bool sei = std::find(types.begin(), types.end(), 6) != types.end();
    if (slices != b.slices || (types[0] == 9) != b.delimited || (b.sei && idr && !sei)) {
      return testing::AssertionFailure() << "frame " << i << ": " << slices << " slices, first unit " << types[0]
                                         << ", SEI " << sei;
    }
  }
  // B pictures are never reference pictures here.
  if ((nonReference > 0) != (b.bFrames > 0)) {
    return testing::AssertionFailure() << nonReference << " slices of non-reference pictures";
  }
  return testing::AssertionSuccess();
}

void PrintTo(const Behaviour& b, std::ostream* os) { *os << b.profile << " B" << b.bFrames; }

class EncoderBehaviour : public testing::TestWithParam<Behaviour> {};

}  // namespace

TEST_P(EncoderBehaviour, EveryPictureOnceWholeAndBitExact) {
  const Behaviour& b = GetParam();
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(176, 144, 27);
  ScopedBehaviour behaviour(b.profile);
  const Bytes encoders = EncodersFirstParameterSets(clip, b.bFrames);
  ASSERT_FALSE(encoders.empty());
  for (bool global : {true, false}) {
    SCOPED_TRACE(global ? "global headers" : "headers in the stream");
    HostSession host(lib);
    EncoderParams params = SettingsFor(clip, global);
    params.max_b_frames = b.bFrames;
    TruncateLogFile();
    ASSERT_EQ(host.Open(params), NORV_OK);
    // The warm-up primes a delay of K pictures with K + 1 of them at most.
    const std::vector<LogEntry> opening = ReadLogFile();
    const int priming = static_cast<int>(std::count_if(
        opening.begin(), opening.end(), [](const LogEntry& e) { return e.text.rfind("Entry of NORVEncode", 0) == 0; }));
    if (global) {
      EXPECT_GE(priming, 1);
      EXPECT_LE(priming, b.latency + 1);
    }
    const Bytes early = global ? host.FetchParameterSets() : Bytes{};
    host.EncodeAll(clip);
    const Bytes late = host.FetchParameterSets();
    ASSERT_EQ(host.Close(), NORV_OK);

    const std::vector<DeliveredFrame>& frames = host.delivered();
    EXPECT_EQ(frames.size(), clip.frames.size());
    EXPECT_TRUE(HeadersOnTheIdrAccessUnits(frames));
    EXPECT_TRUE(ShapedByTheProfile(frames, b));
    // The header in the stream and the out-of-band copy are the encoder's.
    EXPECT_EQ(FirstParameterSets(frames), encoders);
    if (global) {
      EXPECT_EQ(early, encoders);
    }
    EXPECT_EQ(late, encoders);

    Bytes stream = early;
    const Bytes own = host.Stream();
    stream.insert(stream.end(), own.begin(), own.end());
    EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), std::string(b.name) + (global ? "-global" : "")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, EncoderBehaviour,
    testing::Values(Behaviour{"stamp", "stamp", 0}, Behaviour{"stamp_latency3", "stamp,latency=3", 0, 3},
                    Behaviour{"bframes2_latency2", "latency=2", 2, 2}, Behaviour{"au", "packaging=au", 0},
                    Behaviour{"au_aud_sei", "packaging=au,aud,sei", 0, 0, 1, true, true},
                    Behaviour{"params_aud", "packaging=params,aud", 0, 0, 1, true},
                    Behaviour{"slices4", "slices=4", 0, 0, 4},
                    Behaviour{"slices3_startcode3_aud", "slices=3,startcode=3,aud", 0, 0, 3, true},
                    Behaviour{"everything", "stamp,latency=2,packaging=au,aud,sei,slices=3", 2, 2, 3, true, true},
                    // An encoder that brings its own allocator gets copies of
                    // the frames, and a slow one makes the writer sleep.
                    Behaviour{"own_allocator", "own-allocator,stamp", 0},
                    Behaviour{"paced_latency1", "pace=3,latency=1", 0, 1}),
    [](const testing::TestParamInfo<Behaviour>& info) { return std::string(info.param.name); });

// With a reference clock the renderer would hold each stamped sample until
// its time: 60 frames of one second each would take a minute.
TEST(EncoderPacing, StampedSamplesOfOneSecondEachFlowAsFastAsFramesComeIn) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(176, 144, 60);
  ScopedBehaviour behaviour("stamp");
  HostSession host(lib);
  EncoderParams params = SettingsFor(clip, false);
  params.time_base_num = 1;
  params.time_base_den = 1;
  ASSERT_EQ(host.Open(params), NORV_OK);
  const auto start = std::chrono::steady_clock::now();
  host.EncodeAll(clip);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.delivered().size(), clip.frames.size());
  EXPECT_LT(seconds, 10.0) << "the stream was paced to its time stamps";
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), "paced"));
}
