// Calls that must give the host its thread back whatever happens around
// them: an encoder that refuses a picture or stops answering, an encode after
// a failed opening, a host dialog of the property frame's shape on another
// thread, a property worker that does not end, and the end of a stream whose
// graph is stopped. Each call is bounded here, so
// that a hang fails the test instead of holding it.
#include <gtest/gtest.h>
#include <windows.h>
#include <vfwmsgs.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "api/default_session.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "common/win_handles.h"
#include "tests/props/decoy_windows.h"
#include "tests/props/frame_watchdog.h"
#include "tests/reliability/fault_session.h"
#include "tests/reliability/import_patch.h"
#include "tests/support/host_command.h"

namespace {

using Clock = std::chrono::steady_clock;

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  int count = 0;
  for (const std::string& line : lines) count += line == text ? 1 : 0;
  return count;
}

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

DWORD WINAPI RunJob(void* job) {
  auto* call = static_cast<std::function<void()>*>(job);
  (*call)();
  delete call;
  return 0;
}

// Runs call on a thread of its own; false when it has not returned within
// ms. A call that hangs is then released by freeing the slot, or ended.
bool ReturnsWithin(DWORD ms, std::function<void()> call) {
  UniqueHandle thread(CreateThread(nullptr, 0, RunJob, new std::function<void()>(std::move(call)), 0, nullptr));
  if (!thread) return false;
  if (WaitForSingleObject(thread.get(), ms) == WAIT_OBJECT_0) return true;
  if (DefaultRecord().freeEvent != nullptr) SetEvent(DefaultRecord().freeEvent);
  if (WaitForSingleObject(thread.get(), 1000) != WAIT_OBJECT_0) TerminateThread(thread.get(), 1);
  return false;
}

// Holds the worker after its OK click, once, until released: a worker that
// does not end, whatever the reason.
decltype(&SendMessageTimeoutW) realSendMessageTimeout = nullptr;
UniqueHandle workerReleased;
std::atomic<bool> holdWorker{false};
LRESULT WINAPI SendThenHoldAfterOk(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT ms,
                                   PDWORD_PTR result) {
  LRESULT sent = realSendMessageTimeout(window, message, wParam, lParam, flags, ms, result);
  if (message == BM_CLICK && GetDlgCtrlID(window) == IDOK && holdWorker.exchange(false)) {
    WaitForSingleObject(workerReleased.get(), 30000);
  }
  return sent;
}

}  // namespace

// An opening that failed after the channel's section and events exist (a
// size the encoder refuses, a null token pointer): no reader will ever take a
// frame, so every encode call answers at once, and closing releases what the
// opening left.
TEST_F(FaultTest, EncodeCallsAfterAFailedOpeningAnswerAtOnce) {
  const EncoderParams refusedSize = TestEncoderParams(8192, 8192, false);
  const EncoderParams fine = TestEncoderParams(64, 48, false);
  const struct {
    const char* name;
    const EncoderParams* params;
    bool withToken;
  } cases[] = {{"a size the encoder refuses", &refusedSize, true}, {"a null token pointer", &fine, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    void* token = nullptr;
    ASSERT_EQ(ops.init(c.withToken ? &token : nullptr, c.params), NORV_FAILED);
    ASSERT_TRUE(ChannelObjectsExist());
    TruncateLogFile();
    const Bytes& frame = clip.frames[0];
    int32_t results[3] = {-1, -1, -1};
    ASSERT_TRUE(ReturnsWithin(5000, [&] {
      results[0] = ops.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
      results[1] = ops.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
      results[2] = ops.encode(nullptr, nullptr, nullptr, 0);
    })) << "an encode call blocked";
    for (int32_t r : results) EXPECT_EQ(r, NORV_FAILED);
    EXPECT_EQ(Logged("ERROR"), std::vector<std::string>(3, "NORVEncode refused: no session is open"));
    EXPECT_EQ(ops.close(), NORV_OK);
    EXPECT_FALSE(ChannelObjectsExist());
  }
  // The figures of an opening that failed with the whole graph built; those
  // of refused sizes are the refused-openings test's.
  const ProcessFigures before = SettledProcessFigures(ReadProcessFigures());
  ASSERT_EQ(ops.init(nullptr, &fine), NORV_FAILED);
  EXPECT_EQ(ops.encode(nullptr, nullptr, clip.frames[0].data(), static_cast<uint32_t>(clip.frames[0].size())),
            NORV_FAILED);
  EXPECT_EQ(ops.close(), NORV_OK);
  const ProcessFigures after = SettledProcessFigures(before);
  EXPECT_LE(after.handles, before.handles + handlesPerGraph) << before << " / " << after;
  EXPECT_LE(after.threads, before.threads) << before << " / " << after;
  EXPECT_TRUE(CleanSession(clip, true, "after-failed-openings"));
}

// A property sheet of the host's own, on another thread, shaped like the
// encoder's frame and there before it: the opening drives its own frame and
// leaves the host's untouched.
TEST_F(FaultTest, AHostDialogShapedLikeThePropertyFrameIsLeftAlone) {
  DecoyThread hostSheet(DecoyFrame::Shape::FullFrame, true);
  ASSERT_TRUE(hostSheet.created());
  {
    FrameWatchdog watchdog;
    EXPECT_TRUE(CleanSession(clip, true, "host-sheet"));
    EXPECT_FALSE(watchdog.fired());
  }
  hostSheet.Finish();
  EXPECT_EQ(hostSheet.received(), 0u);
  EXPECT_TRUE(hostSheet.untouched());
}

// A worker that does not end after the frame closed: the opening waits for
// it a bounded time, then goes on, and the session works.
TEST_F(FaultTest, AWorkerThatDoesNotEndDoesNotHoldTheOpening) {
  workerReleased.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  ScopedImportPatch sends("USER32.dll", "SendMessageTimeoutW", reinterpret_cast<const void*>(&SendThenHoldAfterOk));
  ASSERT_TRUE(sends.patched());
  realSendMessageTimeout = sends.original<decltype(&SendMessageTimeoutW)>();
  holdWorker = true;
  StreamingHost host(ops, "held-worker.h264");
  const Clock::time_point start = Clock::now();
  int32_t opened = -1;
  const bool returned = ReturnsWithin(15000, [&] { opened = host.Open(TestEncoderParams(64, 48, false)); });
  const double took = MillisecondsSince(start);
  SetEvent(workerReleased.get());
  ASSERT_TRUE(returned) << "the opening waited for the worker";
  EXPECT_FALSE(holdWorker) << "the worker was held";
  EXPECT_EQ(opened, 0);
  EXPECT_LT(took, 6000.0);
  EXPECT_EQ(CountLines(Logged("ERROR"), "the property worker did not end within 2000 ms; it is left to end on its own"),
            1)
      << "the opening did not give up on the worker at its bound";
  for (const Bytes& frame : clip.frames) ASSERT_EQ(host.Encode(frame), NORV_OK);
  ASSERT_TRUE(ReturnsWithin(10000, [&] { host.Finish(); }));
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), clip.frames.size());
  workerReleased.Reset();
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("held-worker.h264"), clip.Raw(), "held-worker"));
}

// Right after a warm-up the graph is stopped: ending the stream without a
// frame has nothing to wait for.
TEST_F(FaultTest, TheEndOfAStreamWhoseGraphIsStoppedDoesNotWait) {
  StreamingHost host(ops, "no-frames.h264");
  ASSERT_EQ(host.Open(TestEncoderParams(64, 48, true)), NORV_OK);
  EXPECT_GT(host.WriteParameterSets(), 0u);
  const Clock::time_point start = Clock::now();
  ASSERT_TRUE(ReturnsWithin(10000, [&] { host.Finish(); }));
  const double took = MillisecondsSince(start);
  // Two 50 ms pauses around the stop and the calls themselves, well short of
  // the 2 s a completion wait would add on a loaded machine too.
  EXPECT_LT(took, 1900.0) << "the end waited for a completion that cannot come";
  EXPECT_EQ(host.delivered(), 0u);
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  ExpectNothingLeft(1);
}

namespace {

// The stand-in encoder's behaviour for the filters created in its scope.
class ScopedEncoderBehaviour {
 public:
  explicit ScopedEncoderBehaviour(const wchar_t* profile) {
    SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_BEHAVIOUR", profile);
  }
  ~ScopedEncoderBehaviour() { SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_BEHAVIOUR", nullptr); }
};

// The clip's first n frames, as one raw file.
Bytes FirstFrames(const Clip& clip, size_t n) {
  Bytes raw;
  for (size_t i = 0; i < n; ++i) raw.insert(raw.end(), clip.frames[i].begin(), clip.frames[i].end());
  return raw;
}

constexpr int kFailingPicture = 4;

}  // namespace

// An encoder that refuses a picture, as a failing driver does: the stream is
// failed, so encode calls answer 1 at once, every frame before the refused
// one still reaches the host, and closing releases everything. The reader
// takes each frame out of its slot before the encoder sees it, so as many
// frames as the section holds after the refused one may still be taken
// before the refusal shows; the one after those cannot be. A driver may
// refuse while it runs
// with a code a stopping filter answers: the graph is not stopping, so that
// is a failure too, not a frame left in the slot for a run to come.
struct Refusal {
  const wchar_t* profile;
  HRESULT code;  // what the encoder answers and reports
};

// Profiles are ASCII.
void PrintTo(const Refusal& refusal, std::ostream* out) {
  for (const wchar_t* c = refusal.profile; *c != 0; ++c) *out << static_cast<char>(*c);
}

class RefusingEncoder : public FaultTest, public testing::WithParamInterface<Refusal> {};

TEST_P(RefusingEncoder, FailsTheStreamAtOnce) {
  StreamingHost host(ops, "refused.h264");
  {
    ScopedEncoderBehaviour refusing(GetParam().profile);
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (int n = 0; n <= kFailingPicture; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK) << n;
  TruncateLogFile();
  const int frames = kFailingPicture + 1 + static_cast<int>(kChannelSlots) + 2;
  ASSERT_LE(frames, static_cast<int>(clip.frames.size()));
  int refusedFrom = -1;
  for (int n = kFailingPicture + 1; n < frames; ++n) {
    const Clock::time_point start = Clock::now();
    int32_t result = -1;
    ASSERT_TRUE(ReturnsWithin(kSlotWaitBoundMs + 3000, [&] { result = host.Encode(clip.frames[n]); }));
    if (refusedFrom < 0 && result == NORV_OK) continue;
    if (refusedFrom < 0) refusedFrom = n;
    EXPECT_EQ(result, NORV_FAILED) << n;
    EXPECT_LT(MillisecondsSince(start), kSlotWaitBoundMs / 2.0)
        << "frame " << n << " waited for a reader that has gone";
  }
  ASSERT_GT(refusedFrom, kFailingPicture);
  EXPECT_LE(refusedFrom - kFailingPicture - 1, static_cast<int>(kChannelSlots))
      << "more frames were taken after the refused one than the section holds";
  const std::string failed = "the encoder stream has failed, the error: " + std::to_string(GetParam().code);
  // The first refusal answers the frames taken from the refused one on.
  std::vector<std::string> lines(frames - refusedFrom, failed);
  lines[0] = std::to_string(refusedFrom - kFailingPicture) + " accepted frames were lost: " + failed;
  EXPECT_EQ(Logged("ERROR"), lines);
  EXPECT_EQ(CountLines(Logged("DEBUG"), "Exit of NORVEncode"), refusedFrom - kFailingPicture - 1)
      << "nothing was written once the failure showed";

  const Clock::time_point end = Clock::now();
  ASSERT_TRUE(ReturnsWithin(10000, [&] { host.Finish(); }));
  EXPECT_LT(MillisecondsSince(end), 1900.0) << "the end waited for a completion that cannot come";
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), static_cast<uint64_t>(kFailingPicture));
  EXPECT_FALSE(ChannelObjectsExist());
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("refused.h264"), FirstFrames(clip, kFailingPicture), "refused"));
  EXPECT_TRUE(CleanSession(clip, true, "after-refused"));
}

std::string RefusalName(const testing::TestParamInfo<Refusal>& info) {
  static const char* const kNames[] = {"Fail", "WrongState", "NotCommitted"};
  return kNames[info.index];
}

INSTANTIATE_TEST_SUITE_P(Codes, RefusingEncoder,
                         testing::Values(Refusal{L"refuse-at=4", E_FAIL},
                                         Refusal{L"refuse-at=4,refuse-with=wrong-state", VFW_E_WRONG_STATE},
                                         Refusal{L"refuse-with=not-committed,refuse-at=4", VFW_E_NOT_COMMITTED}),
                         RefusalName);

// An encoder that stops answering, as a hung driver does: the wait for the
// slot ends at its bound with the wait-failure line, the end of the stream
// and closing still stop the graph and return, and every frame before the
// stalled one reaches the host. The stalled picture left the writer's way
// (copied out of its slot, or lent from one) before the encoder took it, so
// the next frame still finds a slot, and so may others while the section has
// one free; the first that finds none waits.
TEST_F(FaultTest, AnEncoderThatStopsAnsweringEndsTheWaitAtItsBound) {
  StreamingHost host(ops, "stalled.h264");
  {
    ScopedEncoderBehaviour stalling(L"stall-at=4");
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (int n = 0; n <= kFailingPicture; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK) << n;
  int n = kFailingPicture + 1;
  int32_t result = NORV_OK;
  double waited = 0;
  for (; n <= kFailingPicture + 1 + static_cast<int>(kChannelSlots) && result == NORV_OK; ++n) {
    TruncateLogFile();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(ReturnsWithin(kSlotWaitBoundMs + 5000, [&] { result = host.Encode(clip.frames[n]); }))
        << "the wait for the slot has no end";
    waited = MillisecondsSince(start);
  }
  const int accepted = n - 1;  // frames 0 to accepted - 1
  EXPECT_EQ(result, NORV_FAILED);
  EXPECT_GE(accepted, kFailingPicture + 2) << "the stalled picture kept the writer from the next slot";
  EXPECT_GE(waited + 20, static_cast<double>(kSlotWaitBoundMs));
  EXPECT_EQ(Logged("ERROR"),
            (std::vector<std::string>{"failed to wait for single object, the error: 258",
                                      std::to_string(accepted - kFailingPicture) +
                                          " accepted frames were lost: the encoder stream has failed: it took no frame "
                                          "within 5000 ms"}));

  bool ended = ReturnsWithin(10000, [&] { host.Finish(); });
  EXPECT_TRUE(ended) << "the end of the stream did not return";
  int32_t closed = -1;
  EXPECT_TRUE(ended && ReturnsWithin(10000, [&] { closed = host.Close(); })) << "closing did not return";
  EXPECT_EQ(closed, 0);
  host.EndFile();
  EXPECT_EQ(host.delivered(), static_cast<uint64_t>(kFailingPicture));
  EXPECT_FALSE(ChannelObjectsExist());
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("stalled.h264"), FirstFrames(clip, kFailingPicture), "stalled"));
  EXPECT_TRUE(CleanSession(clip, true, "after-stalled"));
}

// A refusal of a priming frame belongs to the warm-up's run: the host's run
// starts clean. The stand-in counts pictures afresh at every start, so a
// refusal at picture 0 comes again at the host's first frame and is reported
// at the next call, not before; one at picture 1, behind a delay of one
// picture, spares a host's stream of one frame, which then decodes.
TEST_F(FaultTest, ARefusalDuringTheWarmUpIsNotHeldAgainstTheHostsRun) {
  const struct {
    std::string profile;
    int hostFrames;    // frames the host sends before it ends the stream
    int answeredOk;    // of them, the ones NORVEncode answers 0
    size_t delivered;  // frames that reach the host
  } cases[] = {{"refuse-at=0", 2, 1, 0}, {"refuse-at=1,latency=1", 1, 1, 1}};
  int graphs = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.profile);
    StreamingHost host(ops, "warm-up-refused-" + std::to_string(graphs) + ".h264");
    TruncateLogFile();
    {
      ScopedEncoderBehaviour refusing(std::wstring(c.profile.begin(), c.profile.end()).c_str());
      ASSERT_EQ(host.Open(TestEncoderParams(64, 48, true)), NORV_OK);
    }
    ++graphs;
    EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{}) << "the warm-up's refusal is not the host's";
    host.WriteParameterSets();
    for (int n = 0; n < c.hostFrames; ++n) {
      int32_t result = -1;
      ASSERT_TRUE(ReturnsWithin(kSlotWaitBoundMs + 3000, [&] { result = host.Encode(clip.frames[n]); }));
      EXPECT_EQ(result, n < c.answeredOk ? NORV_OK : NORV_FAILED) << "frame " << n;
    }
    std::vector<std::string> lines;
    if (c.answeredOk < c.hostFrames) {
      lines.push_back(std::to_string(c.answeredOk - c.delivered) +
                      " accepted frames were lost: the encoder stream has failed, the error: -2147467259");
    }
    EXPECT_EQ(Logged("ERROR"), lines);
    ASSERT_TRUE(ReturnsWithin(10000, [&] { host.Finish(); }));
    EXPECT_EQ(host.Close(), NORV_OK);
    host.EndFile();
    EXPECT_EQ(host.delivered(), c.delivered);
  }
  ExpectNothingLeft(graphs);
  for (size_t i = 0; i < std::size(cases); ++i) {
    if (cases[i].delivered == 0) continue;
    const std::string name = "warm-up-refused-" + std::to_string(i) + ".h264";
    EXPECT_TRUE(DecodesBitExact(ReadBinaryFile(name), FirstFrames(clip, cases[i].delivered), name));
  }
}
