// A host that checks every answer always learns of a loss: whatever the
// encoder does (refuse a picture anywhere in the stream, stall, refuse
// during the warm-up, end its stream early) and however late the host
// collects, the frames answered 0 are the frames delivered plus the frames
// the log reports lost, and some call answers NORV_FAILED for every loss.
// No wait is paid twice for one fault.
#include <gtest/gtest.h>
#include <windows.h>
#include <vfwmsgs.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "api/default_session.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "graph/graph_events.h"
#include "tests/reliability/answering_host.h"
#include "tests/reliability/fault_session.h"
#include "tests/support/host_command.h"

namespace {

using Clock = std::chrono::steady_clock;

double MillisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class ScopedEncoderBehaviour {
 public:
  explicit ScopedEncoderBehaviour(const std::string& profile) {
    SetEnvironmentVariableA("NORV_SOFT_ENCODER_BEHAVIOUR", profile.c_str());
  }
  ~ScopedEncoderBehaviour() { SetEnvironmentVariableA("NORV_SOFT_ENCODER_BEHAVIOUR", nullptr); }
};

}  // namespace

// Every position a refusal can take in a ten-frame stream, with each code a
// driver refuses with; the host collects after every frame.
struct RefusalRow {
  int position;
  const char* code;  // refuse-with
  HRESULT hr;
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << "refuse-at=" << row.position << "," << row.code; }

class RefusalAnywhere : public FaultTest, public testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusalAnywhere, IsAnsweredAndEveryAcceptedFrameIsDeliveredOrReportedLost) {
  const RefusalRow row = GetParam();
  AnsweringHost host(ops);
  {
    ScopedEncoderBehaviour refusing("refuse-at=" + std::to_string(row.position) + ",refuse-with=" + row.code);
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (const Bytes& frame : clip.frames) {
    host.Encode(frame);
    host.Collect();
  }
  host.End();
  host.Collect();
  host.Close();

  const LossReports losses = LossesIn(Logged("ERROR"));
  EXPECT_GE(host.failures(), 1) << "no call answered the loss";
  ASSERT_EQ(losses.causes.size(), 1u) << "one line answers the loss";
  EXPECT_EQ(losses.causes[0], "the encoder stream has failed, the error: " + std::to_string(row.hr));
  EXPECT_EQ(host.accepted(), host.delivered() + losses.frames);
  EXPECT_EQ(host.delivered(), static_cast<size_t>(row.position)) << "the frames before the refused one come out";
  ExpectNothingLeft(1);
  if (row.position > 0) {
    EXPECT_TRUE(DecodesBitExact(host.stream(), host.FirstAccepted(host.delivered()), "refused"));
  }
}

std::string RefusalRowName(const testing::TestParamInfo<RefusalRow>& info) {
  std::string code = info.param.code;
  for (char& c : code) c = c == '-' ? '_' : c;
  return "At" + std::to_string(info.param.position) + "_" + code;
}

INSTANTIATE_TEST_SUITE_P(
    PositionsAndCodes, RefusalAnywhere,
    testing::Values(RefusalRow{0, "fail", E_FAIL}, RefusalRow{5, "fail", E_FAIL}, RefusalRow{8, "fail", E_FAIL},
                    RefusalRow{9, "fail", E_FAIL}, RefusalRow{0, "wrong-state", VFW_E_WRONG_STATE},
                    RefusalRow{5, "wrong-state", VFW_E_WRONG_STATE}, RefusalRow{8, "wrong-state", VFW_E_WRONG_STATE},
                    RefusalRow{9, "wrong-state", VFW_E_WRONG_STATE},
                    RefusalRow{0, "not-committed", VFW_E_NOT_COMMITTED},
                    RefusalRow{5, "not-committed", VFW_E_NOT_COMMITTED},
                    RefusalRow{8, "not-committed", VFW_E_NOT_COMMITTED},
                    RefusalRow{9, "not-committed", VFW_E_NOT_COMMITTED}),
    RefusalRowName);

// A host that does not collect while it encodes learns of a loss as well:
// at the end of the stream, or at the collection that drains the queue.
TEST_F(FaultTest, ARefusalNearTheEndIsAnsweredToAHostThatCollectsOnlyAtTheEnd) {
  AnsweringHost host(ops);
  {
    ScopedEncoderBehaviour refusing("refuse-at=8");
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (const Bytes& frame : clip.frames) host.Encode(frame);
  host.End();
  host.Collect();
  EXPECT_EQ(host.Close(), NORV_OK) << "the loss was answered before closing";
  const LossReports losses = LossesIn(Logged("ERROR"));
  EXPECT_GE(host.failures(), 1);
  EXPECT_EQ(losses.causes.size(), 1u);
  EXPECT_EQ(host.delivered(), 8u);
  EXPECT_EQ(host.accepted(), host.delivered() + losses.frames);
}

// A host that closes without ending the stream or collecting: closing
// stops the graph first, then answers the loss it finds, and closes all the
// same (a second close has nothing left to answer).
TEST_F(FaultTest, ClosingAnswersALossNoEarlierCallCouldAnswer) {
  AnsweringHost host(ops);
  {
    ScopedEncoderBehaviour refusing("refuse-at=9");
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (const Bytes& frame : clip.frames) ASSERT_EQ(host.Encode(frame), NORV_OK);
  // Once the refusal is in: a frame still on its way when the host closes
  // without ending its stream is the host's to lose, like the frames left
  // queued, and a refusal while the graph stops is a stop.
  const DWORD start = GetTickCount();
  while (ReadGraphEvents(*DefaultSession()).failure == S_OK && GetTickCount() - start < 5000) Sleep(5);
  ASSERT_NE(GraphReported(*DefaultSession()).failure, S_OK);
  EXPECT_EQ(host.Close(), NORV_FAILED);
  EXPECT_FALSE(ChannelObjectsExist()) << "the session is closed";
  EXPECT_EQ(host.Close(), NORV_OK);
  // Nothing of the closed session comes out after it: neither a queued frame
  // nor the one the splitter was assembling.
  uint32_t length = 0;
  int32_t header = 0;
  uint8_t none = 0;
  EXPECT_EQ(ops.getEncodedFrame(nullptr, &none, &length, &header), NORV_OK);
  EXPECT_EQ(length, 0u);
  const LossReports losses = LossesIn(Logged("ERROR"));
  ASSERT_EQ(losses.causes.size(), 1u);
  EXPECT_EQ(losses.frames, 1u) << "the frames left queued were the host's to collect";
  ExpectNothingLeft(1);
}

// After the slot wait ran out once, the stream is failed: every later call
// answers at once, and the loss is answered by the call that waited. The
// frames after the stalled one are taken while the section has a slot free.
TEST_F(FaultTest, AfterAStallEveryLaterCallAnswersAtOnce) {
  AnsweringHost host(ops);
  {
    ScopedEncoderBehaviour stalling("stall-at=4");
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (int n = 0; n <= 5; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK) << n;
  int n = 6;
  Clock::time_point start = Clock::now();
  while (host.Encode(clip.frames[n]) == NORV_OK && n < 5 + static_cast<int>(kChannelSlots)) {
    ++n;
    start = Clock::now();
  }
  EXPECT_GE(MillisecondsSince(start) + 20, static_cast<double>(kSlotWaitBoundMs));
  for (++n; n < 10; ++n) {
    start = Clock::now();
    EXPECT_EQ(host.Encode(clip.frames[n]), NORV_FAILED) << n;
    EXPECT_LT(MillisecondsSince(start), 500.0) << "frame " << n << " waited again";
  }
  start = Clock::now();
  host.End();
  host.Collect();
  EXPECT_LT(MillisecondsSince(start), 1000.0) << "the end waited for a stalled encoder";
  start = Clock::now();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_LT(MillisecondsSince(start), 1000.0);

  const std::vector<std::string> errors = Logged("ERROR");
  const LossReports losses = LossesIn(errors);
  ASSERT_EQ(losses.causes.size(), 1u);
  EXPECT_EQ(losses.causes[0], "the encoder stream has failed: it took no frame within 5000 ms");
  EXPECT_EQ(host.delivered(), 4u);
  EXPECT_EQ(host.accepted(), host.delivered() + losses.frames);
  EXPECT_EQ(std::count(errors.begin(), errors.end(), "failed to wait for single object, the error: 258"), 1);
  ExpectNothingLeft(1);
}

// A refusal of a priming frame that posts no event of the encoder's own and
// shows no stop: the reader reports the failure after its 200 ms look for a
// stop, and the warm-up's wait for the slot ends there instead of at its 2 s
// bound. The host's run, refused again, is answered as any other.
TEST_F(FaultTest, TheWarmUpEndsAtAQuietRefusal) {
  AnsweringHost host(ops);
  double opening = 0;
  {
    ScopedEncoderBehaviour refusing("refuse-at=0,refuse-with=wrong-state,refuse-quietly");
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, true)), NORV_OK);
    opening = MillisecondsSince(start);
  }
  EXPECT_LT(opening, 1200.0) << "the warm-up waited out its bound";
  for (int n = 0; n < 4; ++n) {
    host.Encode(clip.frames[n]);
    host.Collect();
  }
  host.End();
  host.Collect();
  host.Close();
  const LossReports losses = LossesIn(Logged("ERROR"));
  EXPECT_GE(host.failures(), 1);
  EXPECT_EQ(losses.causes.size(), 1u);
  EXPECT_EQ(host.delivered(), 0u);
  EXPECT_EQ(host.accepted(), losses.frames);
  ExpectNothingLeft(1);
}

// An EC_COMPLETE in the middle of the stream, with pictures still inside the
// encoder, is logged and ignored: the host's end of the stream is the end.
TEST_F(FaultTest, AnEarlyCompletionIsIgnoredAndEveryFrameComesOut) {
  AnsweringHost host(ops);
  {
    ScopedEncoderBehaviour early("latency=4,complete-at=2");
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  }
  for (const Bytes& frame : clip.frames) {
    EXPECT_EQ(host.Encode(frame), NORV_OK);
    host.Collect();
  }
  EXPECT_EQ(host.End(), NORV_OK);
  host.Collect();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.failures(), 0);
  EXPECT_EQ(host.delivered(), clip.frames.size());
  EXPECT_EQ(Logged("ERROR"),
            std::vector<std::string>{"EC_COMPLETE came before the end of the stream was asked for: ignored"});
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(host.stream(), clip.Raw(), "early-completion"));
}

// A host that never collects meets the queue's bound: the call answers
// NORV_FAILED at once, takes no frame and loses none queued; once the host
// has collected, encoding goes on, and every frame comes out.
TEST_F(FaultTest, AHostThatDoesNotCollectMeetsTheQueueBoundAndLosesNothing) {
  const Clip longClip = MovingPattern(64, 48, kQueuedFramesBound + 40);
  AnsweringHost host(ops);
  ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  size_t next = 0;
  while (next < longClip.frames.size() && host.Encode(longClip.frames[next]) == NORV_OK) ++next;
  ASSERT_LT(next, longClip.frames.size()) << "the queue had no bound";
  EXPECT_GE(next, static_cast<size_t>(kQueuedFramesBound));
  EXPECT_LE(next, static_cast<size_t>(kQueuedFramesBound) + 3) << "the frames in the pipeline are few";
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(host.Encode(longClip.frames[next]), NORV_FAILED) << "still over the bound";
  EXPECT_LT(MillisecondsSince(start), 100.0);
  const std::vector<std::string> refusals = Logged("ERROR");
  ASSERT_EQ(refusals.size(), 2u);
  static const std::regex line("^NORVEncode refused: ([0-9]+) frames \\(([0-9]+) bytes\\) wait to be collected$");
  std::smatch m;
  ASSERT_TRUE(std::regex_match(refusals[0], m, line)) << refusals[0];
  EXPECT_GE(std::strtoul(m[1].str().c_str(), nullptr, 10), kQueuedFramesBound);

  host.Collect();
  for (; next < longClip.frames.size(); ++next) {
    ASSERT_EQ(host.Encode(longClip.frames[next]), NORV_OK) << next;
    host.Collect();
  }
  host.End();
  host.Collect();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.failures(), 2);
  EXPECT_EQ(host.delivered(), longClip.frames.size());
  EXPECT_EQ(LossesIn(Logged("ERROR")).causes.size(), 0u);
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(host.stream(), longClip.Raw(), "queue-bound"));
}

// Large frames meet the bound in bytes long before the one in frames: two
// pictures of noise in turn, each coded whole, 1.4 MB a frame at 720p.
TEST_F(FaultTest, LargeFramesMeetTheQueuesBoundInBytes) {
  constexpr int kWidth = 1280, kHeight = 720;
  Bytes noise[2];
  uint32_t seed = 12345;
  for (Bytes& frame : noise) {
    frame.resize(kWidth * kHeight * 3 / 2);
    for (uint8_t& byte : frame) byte = static_cast<uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
  }
  AnsweringHost host(ops);
  ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, false)), NORV_OK);
  size_t accepted = 0;
  while (accepted < kQueuedFramesBound && host.Encode(noise[accepted % 2]) == NORV_OK) ++accepted;
  ASSERT_LT(accepted, static_cast<size_t>(kQueuedFramesBound)) << "the bound in bytes did not hold";
  EXPECT_GE(accepted * noise[0].size(), kQueuedBytesBound) << "the bound came before its bytes";
  static const std::regex line("^NORVEncode refused: ([0-9]+) frames \\(([0-9]+) bytes\\) wait to be collected$");
  const std::vector<std::string> refusals = Logged("ERROR");
  ASSERT_EQ(refusals.size(), 1u);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(refusals[0], m, line)) << refusals[0];
  EXPECT_GE(std::strtoull(m[2].str().c_str(), nullptr, 10), kQueuedBytesBound);
  host.Collect();
  for (int n = 0; n < 4; ++n) {
    ASSERT_EQ(host.Encode(noise[(accepted + n) % 2]), NORV_OK) << "encoding goes on once the host collected";
    host.Collect();
  }
  host.End();
  host.Collect();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.delivered(), accepted + 4);
  EXPECT_EQ(host.failures(), 1);
  ExpectNothingLeft(1);
}

// The worker of a host's opening outlives the opening's join and the one of
// closing, and the host unloads the library while it is still out: the
// worker holds the module, so it comes back to loaded code and unloads it
// as it ends.
TEST_F(FaultTest, AWorkerThatOutlivesClosingHoldsTheLibraryItRuns) {
  const std::string folder = CurrentFolder();
  const int code = RunProgram("\"" + ProgramFolder() + "\\late_worker_host.exe\"", folder, 30000);
  const std::string results = ReadTextFile(folder + "\\result.txt");
  EXPECT_EQ(code, 0) << results;
  EXPECT_NE(results.find("init=0\n"), std::string::npos) << results;
  EXPECT_NE(results.find("close=0\n"), std::string::npos) << results;
  EXPECT_NE(results.find("delivered=5\n"), std::string::npos) << results;
  EXPECT_NE(results.find("held=1\n"), std::string::npos) << results;
  EXPECT_NE(results.find("survived=1\n"), std::string::npos) << results;
  const std::vector<std::string> errors = Logged("ERROR");
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       "the property worker did not end within 2000 ms; it is left to end on its own"),
            1);
  EXPECT_EQ(std::count(errors.begin(), errors.end(),
                       "the property worker did not end within 2000 ms of closing either; it holds the library until "
                       "it ends"),
            1);
}
