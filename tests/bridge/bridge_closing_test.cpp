// A close that answers NORV_FAILED through the bridge: the library reports
// accepted frames that the encoder lost, seen first at NORVClose, and closes
// the session all the same. The 64-bit host gets the 32-bit host's answers
// (NORV_FAILED with the library's line, then NORV_OK for a second close),
// the bridge and its helper release the session's sections with it, and the
// next session encodes exactly.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/bridge/helper_process_control.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

std::vector<std::string> Lines(const char* level) {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile())
    if (e.level == level) lines.push_back(e.text);
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

// The sections the bridge makes for a session of this clip: the raw frame,
// and the encoded frame with a quarter more and 1 MB of slack.
size_t InputSectionBytes(const Clip& clip) { return clip.frames[0].size(); }
size_t OutputSectionBytes(const Clip& clip) {
  const size_t frame = clip.frames[0].size();
  return frame + frame / 4 + (1u << 20);
}

}  // namespace

static_assert(sizeof(void*) == 8, "a 64-bit host");

// The encoder refuses the last frame (refuse-at=9 of ten); the host neither
// ends its stream nor collects, so no call before NORVClose can answer the
// loss. As tests/reliability/loss_answers_test.cpp's
// ClosingAnswersALossNoEarlierCallCouldAnswer for a 32-bit host.
TEST(BridgeClosing, ALossSeenFirstAtCloseIsAnsweredAndTheSessionIsReleased) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(176, 144, 10);
  HostSession host(lib);
  {
    ScopedBehaviour refusing("refuse-at=9");
    ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  }
  const DWORD helper = AwaitHelper(0);
  ASSERT_NE(helper, 0u);
  const DWORD self = GetCurrentProcessId();
  for (const Bytes& frame : clip.frames) {
    ASSERT_EQ(host.ops().encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size())), NORV_OK);
  }
  // The probes see the session's sections where they are mapped (the helper
  // maps them at the first call after the opening).
  EXPECT_EQ(MappedViewsOfSize(self, OutputSectionBytes(clip)), 1);
  EXPECT_EQ(MappedViewsOfSize(self, InputSectionBytes(clip)), 1);
  EXPECT_EQ(MappedViewsOfSize(helper, OutputSectionBytes(clip)), 1);
  EXPECT_GE(MappedViewsOfSize(helper, InputSectionBytes(clip)), 1);
  EXPECT_TRUE(HelpersChannelExists(helper));
  // The refusal of the last frame happens on the helper's streaming thread
  // just after its hand-over; a close before it would stop the graph with
  // the frame in flight, which is the host's to lose.
  Sleep(1000);
  TruncateLogFile();
  EXPECT_EQ(host.Close(), NORV_FAILED);
  const std::vector<std::string> errors = Lines("ERROR");
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), "1 accepted frames were lost: the encoder stream has failed, the error: -2147467259")
      << "the library's line, last of the close's";
  EXPECT_EQ(errors.size(), 1u);
  // Lines below ERROR reach the file within 20 ms.
  for (int wait = 0; wait < 100 && Count(Lines("DEBUG"), "Exit of NORVClose") == 0; ++wait) Sleep(10);
  EXPECT_EQ(Count(Lines("DEBUG"), "Exit of NORVClose"), 1) << "the library closed the session";

  // Closed in the library, and so in the bridge: no section of the session
  // is mapped any more, in the host or in the helper.
  EXPECT_FALSE(HelpersChannelExists(helper));
  EXPECT_EQ(MappedViewsOfSize(self, OutputSectionBytes(clip)), 0) << "the bridge keeps its output section";
  EXPECT_EQ(MappedViewsOfSize(self, InputSectionBytes(clip)), 0) << "the bridge keeps its input section";
  EXPECT_EQ(MappedViewsOfSize(helper, OutputSectionBytes(clip)), 0) << "the helper keeps its view";
  EXPECT_EQ(MappedViewsOfSize(helper, InputSectionBytes(clip)), 0) << "a view of a frame's size is left in the helper";

  // A second close answers as the 32-bit library does: nothing is open.
  TruncateLogFile();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_TRUE(Lines("ERROR").empty());
  uint32_t length = 0;
  int32_t header = 0;
  uint8_t none = 0;
  EXPECT_EQ(host.ops().getEncodedFrame(nullptr, &none, &length, &header), NORV_OK);
  EXPECT_EQ(length, 0u) << "the frames left queued went with the session";

  // A new session in the same helper encodes exactly.
  HostSession next(lib);
  ASSERT_EQ(next.Open(SettingsFor(clip, true)), NORV_OK);
  EXPECT_EQ(MappedViewsOfSize(self, OutputSectionBytes(clip)), 1);
  const Bytes sets = next.FetchParameterSets();
  next.EncodeAll(clip);
  ASSERT_EQ(next.Close(), NORV_OK);
  EXPECT_EQ(next.delivered().size(), clip.frames.size());
  Bytes stream = sets;
  const Bytes own = next.Stream();
  stream.insert(stream.end(), own.begin(), own.end());
  EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), "bridge-after-loss"));
  EXPECT_EQ(MappedViewsOfSize(self, OutputSectionBytes(clip)), 0);
  EXPECT_EQ(HelperIds(), std::vector<DWORD>{helper}) << "one helper served both sessions";
}
