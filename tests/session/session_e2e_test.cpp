// Frames in, H.264 out: the library loaded as a host loads it, the real graph
// (Framewell -> software encoder filter -> Sample Grabber -> Null Renderer),
// the real property frame, and ffmpeg to decode what came out.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

enum class Fetch { Never, BeforeTheFirstFrame, AfterSomeFrames };

struct GlobalHeaderRun {
  Bytes stream;  // what the host writes: the parameter sets first when it fetched them
  Bytes parameterSets;
  std::vector<DeliveredFrame> delivered;
};

// Runs one session from opening to closing and gathers what a host would keep. Failures are
// recorded with EXPECT because an ASSERT cannot leave a function that returns a value.
GlobalHeaderRun EncodeWithGlobalHeaders(const NorvaneLibrary& lib, const Clip& clip, Fetch fetch) {
  GlobalHeaderRun run;
  HostSession host(lib);
  EXPECT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
  if (fetch == Fetch::BeforeTheFirstFrame) run.parameterSets = host.FetchParameterSets();
  for (size_t i = 0; i < clip.frames.size(); ++i) {
    EXPECT_EQ(host.Encode(clip.frames[i]), NORV_OK);
    // Index 9 is the tenth frame, so a clip needs at least ten frames for this fetch to happen;
    // the caller passes 40.
    if (fetch == Fetch::AfterSomeFrames && i == 9) run.parameterSets = host.FetchParameterSets();
  }
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  // With Fetch::Never this is empty, and the stream starts with the first delivered frame.
  run.stream = run.parameterSets;
  Bytes frames = host.Stream();
  run.stream.insert(run.stream.end(), frames.begin(), frames.end());
  run.delivered = host.delivered();
  return run;
}

}  // namespace

TEST(SessionEndToEnd, GlobalHeadersWheneverFetchedAndNoWarmUpFrameInTheOutput) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(320, 240, 40);
  const struct {
    Fetch fetch;
    const char* name;
  } cases[] = {{Fetch::BeforeTheFirstFrame, "before"}, {Fetch::AfterSomeFrames, "after"}, {Fetch::Never, "never"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlobalHeaderRun run = EncodeWithGlobalHeaders(lib, clip, c.fetch);
    ASSERT_EQ(run.delivered.size(), clip.frames.size());
    // The first frame carries the session's first SPS and PPS in front; the
    // out-of-band copy is exactly those bytes.
    ASSERT_EQ(run.delivered[0].hasHeader, 1);
    if (c.fetch != Fetch::Never) {
      ASSERT_FALSE(run.parameterSets.empty());
      // Compares only as many bytes as the fetched sets have, from the start of the frame; the
      // picture data behind them is left out.
      EXPECT_TRUE(std::equal(run.parameterSets.begin(), run.parameterSets.end(), run.delivered[0].data.begin()));
    }
    // When the sets were fetched, the decoder meets them twice: out of band and again in the first
    // frame. A warm-up picture left in the output would break the comparison with the clip.
    EXPECT_TRUE(DecodesBitExact(run.stream, clip.Raw(), std::string("global-") + c.name));
  }
}

// The sessions run one after another through one loaded library, each host ending with its loop
// pass. In 642 x 362 neither side is a multiple of the 16-pixel macroblock (40 * 16 + 2 and 22 *
// 16 + 10), so the coded picture is larger and has to be cropped back.
TEST(SessionEndToEnd, ThreeSessionsOfDifferentSizesInOneProcess) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const struct {
    int w, h, frames;
    bool global;
  } sessions[] = {{320, 240, 30, false}, {642, 362, 30, true}, {176, 144, 25, false}};
  for (const auto& s : sessions) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    const Clip clip = MovingPattern(s.w, s.h, s.frames);
    HostSession host(lib);
    ASSERT_EQ(host.Open(SettingsFor(clip, s.global)), NORV_OK);
    Bytes stream;
    if (s.global) stream = host.FetchParameterSets();
    host.EncodeAll(clip);
    ASSERT_EQ(host.Close(), NORV_OK);
    Bytes frames = host.Stream();
    stream.insert(stream.end(), frames.begin(), frames.end());
    EXPECT_EQ(host.delivered().size(), clip.frames.size());
    EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), "session-" + std::to_string(s.w)));
  }
}

TEST(SessionEndToEnd, ErrorLevelLeavesOnlyErrorLinesInTheLog) {
  WriteConfiguration("LOG_LEVEL=ERROR\n");
  TruncateLogFile();
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(160, 128, 10);
  HostSession host(lib);
  ASSERT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
  host.EncodeAll(clip);
  // A frame after the clip's end must be refused, and the refusal is expected in the log, so the
  // level check below has a line to look at.
  EXPECT_EQ(host.Encode(clip.frames[0]), NORV_FRAME_REFUSED);
  EXPECT_EQ(host.Close(), NORV_OK);
  WriteConfiguration("");
  auto log = ReadLogFile();
  ASSERT_FALSE(log.empty());
  for (const LogEntry& e : log) EXPECT_EQ(e.level, "ERROR") << e.text;
  EXPECT_EQ(CountLogLines(log, "ERROR", "The filter has been stopped"), 1);
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), "error-level"));
}

namespace {
// Callback for EnumWindows: TRUE goes on to the next window, FALSE ends the search with the match
// stored through found. A match belongs to this process, has the standard dialog class and holds a
// child with id 0 that has such a child itself.
BOOL CALLBACK MatchPropertyFrame(HWND w, LPARAM found) {
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  wchar_t cls[32];
  if (pid != GetCurrentProcessId() || !GetClassNameW(w, cls, 32) || lstrcmpW(cls, L"#32770") != 0) return TRUE;
  HWND host = GetDlgItem(w, 0);
  if (host == nullptr || GetDlgItem(host, 0) == nullptr) return TRUE;
  *reinterpret_cast<HWND*>(found) = w;
  return FALSE;
}

// The property frame of this process once the page's dialog exists.
HWND FindPropertyFrame() {
  HWND found = nullptr;
  EnumWindows(MatchPropertyFrame, reinterpret_cast<LPARAM>(&found));
  return found;
}

int SetItemLines(const std::vector<LogEntry>& log, const std::string& prefix) {
  return static_cast<int>(std::count_if(
      log.begin(), log.end(), [&](const LogEntry& e) { return e.level == "DEBUG" && e.text.rfind(prefix, 0) == 0; }));
}
}  // namespace

// Also for a host thread of the multithreaded apartment, whose frame is shown
// on a thread of the library's own.
TEST(SessionEndToEnd, ManualModeLeavesTheFrameOpenUntilItIsClosed) {
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(320, 240, 15);
  for (bool multithreaded : {false, true}) {
    SCOPED_TRACE(multithreaded ? "a multithreaded host" : "a host without COM");
    WriteConfiguration("MANUAL=TRUE\n");
    TruncateLogFile();
    // Stays -1 if no frame was found, so the check for 18 fails in that case too.
    std::atomic<int> linesWhenClosed{-1};
    std::atomic<bool> opened{false};
    // Polls up to 500 times at 20 ms and gives up early once Open has returned; a frame not found
    // yet is looked for again in the next pass.
    std::thread user([&] {
      // Wait until the worker has filled the page, then close the frame as a user would.
      for (int waited = 0; waited < 10000 && !opened; waited += 20) {
        Sleep(20);
        if (SetItemLines(ReadLogFile(), "set item ") < 18) continue;
        Sleep(200);
        if (HWND frame = FindPropertyFrame()) {
          linesWhenClosed = SetItemLines(ReadLogFile(), "set item ");
          // Posted, not sent, so this thread does not wait for the frame to handle the click.
          PostMessageW(GetDlgItem(frame, IDOK), BM_CLICK, 0, 0);
          return;
        }
      }
    });
    std::thread hostThread([&] {
      if (multithreaded) {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
      }
      HostSession host(lib);
      int32_t result = host.Open(SettingsFor(clip, false));
      // Ends the polling if Open came back without the frame being closed; the join would
      // otherwise last until the polls run out.
      opened = true;
      user.join();
      WriteConfiguration("");
      EXPECT_EQ(result, NORV_OK);
      EXPECT_EQ(linesWhenClosed, 18);
      auto log = ReadLogFile();
      EXPECT_EQ(SetItemLines(log, "set item "), 18);
      EXPECT_EQ(SetItemLines(log, "set item 19 "), 0);
      EXPECT_EQ(SetItemLines(log, "set item 20 "), 2);

      host.EncodeAll(clip);
      EXPECT_EQ(host.Close(), NORV_OK);
      EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), multithreaded ? "manual-mta" : "manual"));
      if (multithreaded) CoUninitialize();
    });
    hostThread.join();
    // Needed when the ASSERT in the host thread fails: it leaves only that lambda, before its
    // join, and destroying a joinable thread ends the process.
    if (user.joinable()) user.join();
  }
}
