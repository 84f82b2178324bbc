// The helper process fails under a live 64-bit host: killed mid-stream,
// before NORVInit returns or during NORVClose, or frozen. Every call answers
// within its bound with a level-2 line, NORVClose releases the session, and
// the next opening starts a new helper whose stream decodes exactly.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bridge_protocol.h"
#include "tests/bridge/helper_process_control.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

// A killed helper is seen at once; a frozen one after its heartbeat has
// stood still for the stall bound. Both with room for a loaded machine.
constexpr ULONGLONG kEndedBoundMs = 2000;
constexpr ULONGLONG kHungBoundMs = bridge::kStallBoundMs + 3000;

std::vector<std::string> Errors() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile())
    if (e.level == "ERROR") lines.push_back(e.text);
  return lines;
}

bool Contains(const std::vector<std::string>& lines, const std::string& part) {
  for (const std::string& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

// Milliseconds that fn took.
template <typename Fn>
ULONGLONG Timed(Fn fn) {
  const ULONGLONG before = GetTickCount64();
  fn();
  return GetTickCount64() - before;
}

class HelperFaults : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    ASSERT_EQ(library.createEncoder(&ops), NORV_OK);
    TruncateLogFile();
  }

  // After the fault: a new helper, and a session that encodes exactly.
  void ExpectNewSessionWorks(DWORD oldHelper) {
    HostSession host(library);
    ASSERT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
    const Bytes sets = host.FetchParameterSets();
    host.EncodeAll(clip);
    ASSERT_EQ(host.Close(), NORV_OK);
    const std::vector<DWORD> helpers = HelperIds();
    ASSERT_EQ(helpers.size(), 1u);
    EXPECT_NE(helpers.front(), oldHelper);
    Bytes stream = sets;
    const Bytes own = host.Stream();
    stream.insert(stream.end(), own.begin(), own.end());
    EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), "after-fault"));
  }

  // The calls of a session whose helper is gone: each fails at once with its
  // line; the close releases it.
  void ExpectLostSessionAnswers() {
    std::vector<uint8_t> buffer(1 << 16);
    uint32_t length = static_cast<uint32_t>(buffer.size());
    int32_t header = 0;
    int32_t encoded = -1, taken = -1, sets = -1, closed = -1;
    EXPECT_LT(Timed([&] { encoded = ops.encode(nullptr, nullptr, clip.frames[0].data(), frameBytes()); }),
              kEndedBoundMs);
    EXPECT_EQ(encoded, NORV_FAILED);
    EXPECT_LT(Timed([&] { taken = ops.getEncodedFrame(nullptr, buffer.data(), &length, &header); }), kEndedBoundMs);
    EXPECT_EQ(taken, NORV_FAILED);
    EXPECT_EQ(length, 0u) << "a host collecting until nothing comes stops";
    length = static_cast<uint32_t>(buffer.size());
    EXPECT_LT(Timed([&] { sets = ops.getSpsPps(nullptr, buffer.data(), &length); }), kEndedBoundMs);
    EXPECT_EQ(sets, NORV_FAILED);
    EXPECT_LT(Timed([&] { closed = ops.close(); }), kEndedBoundMs);
    EXPECT_EQ(closed, NORV_FAILED);
    const std::vector<std::string> errors = Errors();
    EXPECT_TRUE(Contains(errors, "NORVGetEncodedFrame refused: the 32-bit helper has gone"));
    EXPECT_TRUE(Contains(errors, "NORVGetSPSPPS refused: the 32-bit helper has gone"));
    EXPECT_TRUE(Contains(errors, "NORVClose: the session was lost with its 32-bit helper"));
    // Closed: a second close has nothing left to do.
    EXPECT_EQ(ops.close(), NORV_OK);
  }

  uint32_t frameBytes() const { return static_cast<uint32_t>(clip.frames[0].size()); }

  NorvaneLibrary library;
  EncoderOps ops{};
  const Clip clip = MovingPattern(64, 48, 8);
};

}  // namespace

TEST_F(HelperFaults, KilledMidStream) {
  HostSession host(library);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(host.Encode(clip.frames[i]), NORV_OK);
  const DWORD helper = AwaitHelper(0);
  ASSERT_NE(helper, 0u);
  ASSERT_TRUE(KillProcess(helper));
  TruncateLogFile();
  int32_t encoded = -1;
  EXPECT_LT(Timed([&] { encoded = ops.encode(nullptr, nullptr, clip.frames[3].data(), frameBytes()); }), kEndedBoundMs);
  EXPECT_EQ(encoded, NORV_FAILED);
  EXPECT_TRUE(Contains(Errors(), "NORVEncode failed: the 32-bit helper ended"));
  ExpectLostSessionAnswers();
  ExpectNewSessionWorks(helper);
}

// Killed between two calls, and the host opens again without closing: the
// session that went with the helper is named, and the new one works.
TEST_F(HelperFaults, KilledBetweenCallsThenOpenedAgain) {
  void* token = nullptr;
  const EncoderParams params = SettingsFor(clip, false);
  ASSERT_EQ(ops.init(&token, &params), NORV_OK);
  ASSERT_EQ(ops.encode(nullptr, nullptr, clip.frames[0].data(), frameBytes()), NORV_OK);
  const DWORD helper = AwaitHelper(0);
  ASSERT_NE(helper, 0u);
  ASSERT_TRUE(KillProcess(helper));
  for (int wait = 0; wait < 200 && HelperIds().size() == 1 && HelperIds().front() == helper; ++wait) Sleep(10);
  TruncateLogFile();
  ExpectNewSessionWorks(helper);
  EXPECT_TRUE(Contains(Errors(), "NORVInit: the 32-bit helper of the session still open had ended"));
}

TEST_F(HelperFaults, KilledBeforeInitReturns) {
  std::thread killer([] {
    if (DWORD helper = AwaitHelper(20000)) KillProcess(helper);
  });
  void* token = nullptr;
  const EncoderParams params = SettingsFor(clip, true);
  int32_t opened = -1;
  EXPECT_LT(Timed([&] { opened = ops.init(&token, &params); }), kEndedBoundMs + 2000);
  killer.join();
  EXPECT_EQ(opened, NORV_FAILED);
  EXPECT_TRUE(Contains(Errors(), "NORVInit failed: the 32-bit helper ended"));
  int32_t closed = -1;
  EXPECT_LT(Timed([&] { closed = ops.close(); }), kEndedBoundMs);
  // A helper killed before it was ready leaves no session; one killed while
  // it opened one takes that session with it, and the close says so.
  EXPECT_TRUE(closed == NORV_OK ||
              (closed == NORV_FAILED && Contains(Errors(), "NORVClose: the session was lost with its 32-bit helper")))
      << closed;
  ExpectNewSessionWorks(0);
}

// Deep inside the opening: the helper's library shows the property frame
// (MANUAL=TRUE keeps it open) when the helper goes.
TEST_F(HelperFaults, KilledWhileTheOpeningShowsThePropertyFrame) {
  WriteConfiguration("MANUAL=TRUE\n");
  std::atomic<ULONGLONG> killedAt{0};
  std::thread killer([&] {
    if (AwaitHelpersPropertyFrame(20000) == nullptr) return;
    const DWORD helper = AwaitHelper(0);
    if (helper != 0 && KillProcess(helper)) killedAt = GetTickCount64();
  });
  void* token = nullptr;
  const EncoderParams params = SettingsFor(clip, false);
  const int32_t opened = ops.init(&token, &params);
  const ULONGLONG returnedAt = GetTickCount64();
  killer.join();
  WriteConfiguration("");
  ASSERT_NE(killedAt.load(), 0u) << "the frame was shown and the helper killed";
  EXPECT_LT(returnedAt - killedAt, kEndedBoundMs);
  EXPECT_EQ(opened, NORV_FAILED);
  EXPECT_TRUE(Contains(Errors(), "NORVInit failed: the 32-bit helper ended"));
  int32_t closed = -1;
  EXPECT_LT(Timed([&] { closed = ops.close(); }), kEndedBoundMs);
  EXPECT_EQ(closed, NORV_FAILED) << "the session was lost";
  ExpectNewSessionWorks(0);
}

TEST_F(HelperFaults, KilledDuringClose) {
  HostSession host(library);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  host.EncodeAll(clip);
  const DWORD helper = AwaitHelper(0);
  ASSERT_NE(helper, 0u);
  std::atomic<bool> closing{false};
  std::thread killer([&] {
    while (!closing) Sleep(0);
    KillProcess(helper);
  });
  int32_t closed = -1;
  const ULONGLONG took = Timed([&] {
    closing = true;
    closed = host.Close();
  });
  killer.join();
  EXPECT_LT(took, kEndedBoundMs + 3000);
  // The kill may come after the close has finished; either way it answers.
  if (closed == NORV_FAILED) {
    EXPECT_TRUE(Contains(Errors(), "NORVClose failed: the 32-bit helper ended"));
  } else {
    EXPECT_EQ(closed, NORV_OK);
  }
  EXPECT_EQ(ops.close(), NORV_OK) << "nothing is left open";
  ExpectNewSessionWorks(helper);
}

TEST_F(HelperFaults, FrozenHelperIsEndedAtTheStallBound) {
  HostSession host(library);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  ASSERT_EQ(host.Encode(clip.frames[0]), NORV_OK);
  const DWORD helper = AwaitHelper(0);
  ASSERT_NE(helper, 0u);
  ASSERT_TRUE(SuspendProcess(helper));
  TruncateLogFile();
  int32_t encoded = -1;
  const ULONGLONG took = Timed([&] { encoded = ops.encode(nullptr, nullptr, clip.frames[1].data(), frameBytes()); });
  EXPECT_EQ(encoded, NORV_FAILED);
  EXPECT_GE(took, bridge::kStallBoundMs);
  EXPECT_LT(took, kHungBoundMs);
  EXPECT_TRUE(Contains(Errors(), "NORVEncode failed: the 32-bit helper stopped answering"));
  EXPECT_FALSE(ProcessRuns(helper)) << "the frozen helper was ended";
  ExpectLostSessionAnswers();
  ExpectNewSessionWorks(helper);
}
