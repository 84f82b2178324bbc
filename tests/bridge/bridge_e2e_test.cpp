// A 64-bit host through the bridge: frames in, H.264 out, decoded by ffmpeg
// and compared with the input, for each way the stand-in encoder behaves,
// with and without global headers; the real calls run in the 32-bit helper.
#include <gtest/gtest.h>
#include <windows.h>


#include <atomic>
#include <string>
#include <thread>

#include "bridge_protocol.h"
#include "tests/bridge/helper_process_control.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

struct Profile {
  const char* name;
  const char* behaviour;
  int32_t bFrames;
};

int ErrorLines() {
  int n = 0;
  for (const LogEntry& e : ReadLogFile()) n += e.level == "ERROR";
  return n;
}

void PrintTo(const Profile& p, std::ostream* os) { *os << p.name; }

class BridgeProfiles : public testing::TestWithParam<Profile> {};

}  // namespace

static_assert(sizeof(void*) == 8, "a 64-bit host");

TEST_P(BridgeProfiles, EncodesBitExactWithAndWithoutGlobalHeaders) {
  const Profile& p = GetParam();
  // Set before the helper starts, and sent again with every opening.
  ScopedBehaviour behaviour(p.behaviour);
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(176, 144, 20);
  for (bool global : {true, false}) {
    SCOPED_TRACE(global ? "global headers" : "headers in the stream");
    TruncateLogFile();
    HostSession host(lib);
    EncoderParams params = SettingsFor(clip, global);
    params.max_b_frames = p.bFrames;
    ASSERT_EQ(host.Open(params), NORV_OK);
    const Bytes sets = global ? host.FetchParameterSets() : Bytes{};
    if (global) {
      EXPECT_FALSE(sets.empty());
    }
    host.EncodeAll(clip);
    ASSERT_EQ(host.Close(), NORV_OK);
    EXPECT_EQ(host.delivered().size(), clip.frames.size());
    Bytes stream = sets;
    const Bytes own = host.Stream();
    stream.insert(stream.end(), own.begin(), own.end());
    EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), std::string("bridge-") + p.name + (global ? "-global" : "")));
    EXPECT_EQ(ErrorLines(), 0);
  }
  // One helper served both sessions.
  EXPECT_EQ(HelperIds().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, BridgeProfiles,
    testing::Values(Profile{"plain", "", 0}, Profile{"stamp", "stamp", 0},
                    Profile{"stamp_latency3", "stamp,latency=3", 0}, Profile{"bframes2_latency2", "latency=2", 2},
                    Profile{"au_aud_sei", "packaging=au,aud,sei", 0}, Profile{"params_aud", "packaging=params,aud", 0},
                    Profile{"everything", "stamp,latency=2,packaging=au,aud,sei,slices=3", 2}),
    [](const testing::TestParamInfo<Profile>& info) { return std::string(info.param.name); });

// A 1080p frame is larger than the first encoded-frame section may be for
// small frames: the sections follow the session's frame size.
TEST(BridgeFrames, FullHdFramesPassWhole) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(1920, 1080, 3);
  HostSession host(lib);
  ASSERT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
  const Bytes sets = host.FetchParameterSets();
  host.EncodeAll(clip);
  ASSERT_EQ(host.Close(), NORV_OK);
  ASSERT_EQ(host.delivered().size(), clip.frames.size());
  Bytes stream = sets;
  const Bytes own = host.Stream();
  stream.insert(stream.end(), own.begin(), own.end());
  EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), "bridge-1080p"));
}

// The host's frames go straight into the slots of the helper's library when
// they are free, and through the bridge's input section when not: the first
// frame (the library has not said yet where its slots lie), and with an
// encoder that takes a while over each frame, which keeps its sample lent
// over the slot meanwhile, the frames that find their slot still lent. Either
// way the stream decodes bit-exact.
TEST(BridgeFrames, FramesGoIntoTheLibrarysSlotsWhenTheyAreFree) {
  const Clip clip = MovingPattern(176, 144, 12);
  const int64_t frameSize = 176 * 144 * 3 / 2;
  for (const char* behaviour : {"", "pace=20"}) {
    SCOPED_TRACE(behaviour);
    ScopedBehaviour paced(behaviour);
    NorvaneLibrary lib;
    ASSERT_TRUE(lib.loaded());
    HostSession host(lib);
    ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
    host.EncodeAll(clip);
    const std::vector<DWORD> helpers = HelperIds();
    ASSERT_EQ(helpers.size(), 1u);
    const long inPlace = HelpersFramesInPlace(helpers[0], frameSize);
    ASSERT_EQ(host.Close(), NORV_OK);
    EXPECT_GE(inPlace, 1);
    EXPECT_LT(inPlace, static_cast<long>(clip.frames.size()));
    ASSERT_EQ(host.delivered().size(), clip.frames.size());
    EXPECT_TRUE(
        DecodesBitExact(host.Stream(), clip.Raw(), std::string("bridge-in-place-") + (*behaviour ? "paced" : "plain")));
  }
}

// MANUAL=TRUE: the helper shows the property frame and leaves it open, longer
// than the bound for a helper that stops answering; the opening waits for the
// user, and the session opens once the frame is closed.
TEST(BridgeManualMode, TheHelpersFrameStaysOpenUntilItIsClosed) {
  WriteConfiguration("MANUAL=TRUE\n");
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(320, 240, 10);
  HostSession host(lib);
  std::atomic<bool> opened{false};
  std::atomic<bool> sawFrame{false};
  std::atomic<bool> openedWhileShown{false};
  std::thread user([&] {
    HWND frame = AwaitHelpersPropertyFrame(20000);
    if (frame == nullptr) return;
    sawFrame = true;
    Sleep(bridge::kStallBoundMs + 1000);
    openedWhileShown = opened.load();
    PostMessageW(GetDlgItem(frame, IDOK), BM_CLICK, 0, 0);
  });
  const int32_t result = host.Open(SettingsFor(clip, false));
  opened = true;
  user.join();
  WriteConfiguration("");
  ASSERT_EQ(result, NORV_OK);
  EXPECT_TRUE(sawFrame) << "the helper showed the property frame";
  EXPECT_FALSE(openedWhileShown) << "the opening waited for the frame";
  host.EncodeAll(clip);
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), "bridge-manual"));
  EXPECT_EQ(ErrorLines(), 0);
}

// A second opening while a session is open is refused by the library; the
// open session keeps its frame size, and its frames still pass whole.
TEST(BridgeFrames, ARefusedSecondOpeningLeavesTheOpenSessionAsItWas) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(176, 144, 6);
  HostSession host(lib);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  ASSERT_EQ(host.Encode(clip.frames[0]), NORV_OK);
  TruncateLogFile();
  void* token = nullptr;
  const EncoderParams smaller = SettingsFor(MovingPattern(64, 48, 1), false);
  EXPECT_EQ(host.ops().init(&token, &smaller), NORV_FAILED);
  EXPECT_EQ(ErrorLines(), 1);
  for (size_t i = 1; i < clip.frames.size(); ++i) ASSERT_EQ(host.Encode(clip.frames[i]), NORV_OK);
  host.Finish();
  ASSERT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.delivered().size(), clip.frames.size());
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), "bridge-second-opening"));
}
