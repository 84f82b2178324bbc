// Several sessions of the second interface at once through the 64-bit
// library: one helper serves them all, with the default session beside
// them, each stream bit-exact; the sections they share fit the largest and
// go with the last; a helper killed under two open sessions takes both with
// it, each failing until its close, and the next opening starts a new one.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/bridge/helper_process_control.h"
#include "tests/session/second_host.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

static_assert(sizeof(void*) == 8, "a 64-bit host");

namespace {

constexpr ULONGLONG kEndedBoundMs = 2000;

std::vector<std::string> Errors() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile())
    if (e.level == "ERROR") lines.push_back(e.text);
  return lines;
}

int Count(const std::vector<std::string>& lines, const std::string& part) {
  int n = 0;
  for (const std::string& l : lines) n += l.find(part) != std::string::npos;
  return n;
}

template <typename Fn>
ULONGLONG Timed(Fn fn) {
  const ULONGLONG before = GetTickCount64();
  fn();
  return GetTickCount64() - before;
}

// Each unit once, its time the host's time of the picture it codes, and the
// stream decoding to the clip.
void ExpectRecorded(const SecondHost& host, const Clip& clip, const std::string& name) {
  ASSERT_EQ(host.units().size(), clip.frames.size());
  std::vector<bool> seen(clip.frames.size(), false);
  for (const FactUnit& u : host.units()) {
    ASSERT_LT(u.facts.inputIndex, seen.size());
    EXPECT_FALSE(seen[u.facts.inputIndex]);
    seen[u.facts.inputIndex] = true;
    EXPECT_EQ(u.facts.pts, host.times()[u.facts.inputIndex]);
  }
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), name));
}

// The bridge's input section for frames of this size, rounded to pages by
// MappedViewsOfSize: only the bridge maps such a view in the host.
size_t InputBytes(int w, int h) { return static_cast<size_t>(w) * h * 3 / 2; }

EncoderParams WithB(const Clip& clip, int32_t bFrames) {
  EncoderParams p = SettingsFor(clip, false);
  p.max_b_frames = bFrames;
  return p;
}

class BridgeSessions : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    ASSERT_NE(library.createEncoder2, nullptr);
    ops2 = SecondTable(library);
    ASSERT_EQ(library.createEncoder(&ops), NORV_OK);
    TruncateLogFile();
  }

  NorvaneLibrary library;
  EncoderOps2 ops2{};
  EncoderOps ops{};
};

}  // namespace

// Two sessions handed frames in turn on one thread, the second larger: the
// sections grow for it, stay while the smaller one goes on alone after it
// closed, and go with the last.
TEST_F(BridgeSessions, TwoAtOnceShareSectionsThatGoWithTheLast) {
  const Clip small = MovingPattern(176, 144, 24);
  const Clip large = MovingPattern(320, 240, 12);
  SecondHost a(ops2), b(ops2);
  ASSERT_EQ(a.Open(WithB(small, 2)), NORV_OK);
  ASSERT_EQ(b.Open(WithB(large, 1), NORV_FORMAT_I420, 40), NORV_OK);
  const DWORD self = GetCurrentProcessId();
  EXPECT_EQ(MappedViewsOfSize(self, InputBytes(320, 240)), 1) << "grown for the larger session";
  EXPECT_EQ(MappedViewsOfSize(self, InputBytes(176, 144)), 0) << "the smaller section went";
  for (size_t i = 0; i < large.frames.size(); ++i) {
    ASSERT_EQ(a.Encode(small.frames[i], static_cast<int64_t>(i)), NORV_OK);
    ASSERT_EQ(b.Encode(large.frames[i], 1000 + 40 * static_cast<int64_t>(i)), NORV_OK);
  }
  EXPECT_EQ(b.Finish(), NORV_END_OF_STREAM);
  ExpectRecorded(b, large, "two-large");
  EXPECT_EQ(b.Close(), NORV_OK);
  EXPECT_EQ(MappedViewsOfSize(self, InputBytes(320, 240)), 1) << "kept for the session still open";
  for (size_t i = large.frames.size(); i < small.frames.size(); ++i)
    ASSERT_EQ(a.Encode(small.frames[i], static_cast<int64_t>(i)), NORV_OK);
  EXPECT_EQ(a.Finish(), NORV_END_OF_STREAM);
  ExpectRecorded(a, small, "two-small");
  EXPECT_EQ(a.Close(), NORV_OK);
  EXPECT_EQ(MappedViewsOfSize(self, InputBytes(320, 240)), 0) << "gone with the last session";
  EXPECT_EQ(HelperIds().size(), 1u);
  EXPECT_TRUE(Errors().empty());
}

// Three sessions, each on a thread of its own, calling at the same time,
// beside the default session on this thread; then a new session in the
// same helper.
TEST_F(BridgeSessions, ThreeOnThreadsOfTheirOwnBesideTheDefaultSession) {
  const Clip clips[] = {MovingPattern(96, 64, 30), MovingPattern(176, 144, 24), MovingPattern(320, 240, 18)};
  std::vector<std::unique_ptr<SecondHost>> hosts;
  for (const Clip& clip : clips) {
    hosts.push_back(std::make_unique<SecondHost>(ops2));
    ASSERT_EQ(hosts.back()->Open(WithB(clip, 1)), NORV_OK);
  }
  const Clip defaultClip = MovingPattern(128, 96, 20);
  HostSession first(library);
  ASSERT_EQ(first.Open(SettingsFor(defaultClip, false)), NORV_OK);
  std::vector<std::thread> threads;
  for (size_t s = 0; s < hosts.size(); ++s) {
    threads.emplace_back([&, s] {
      for (size_t i = 0; i < clips[s].frames.size(); ++i)
        EXPECT_EQ(hosts[s]->Encode(clips[s].frames[i], static_cast<int64_t>(i)), NORV_OK);
      EXPECT_EQ(hosts[s]->Finish(), NORV_END_OF_STREAM);
    });
  }
  first.EncodeAll(defaultClip);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(first.Close(), NORV_OK);
  EXPECT_TRUE(DecodesBitExact(first.Stream(), defaultClip.Raw(), "three-default"));
  for (size_t s = 0; s < hosts.size(); ++s) {
    SCOPED_TRACE(s);
    ExpectRecorded(*hosts[s], clips[s], "three-" + std::to_string(s));
    EXPECT_EQ(hosts[s]->Close(), NORV_OK);
  }
  SecondHost next(ops2);
  ASSERT_EQ(next.Open(SettingsFor(clips[0], false)), NORV_OK);
  next.EncodeAll(clips[0].frames);
  ExpectRecorded(next, clips[0], "three-next");
  EXPECT_EQ(next.Close(), NORV_OK);
  EXPECT_EQ(HelperIds().size(), 1u) << "one helper served every session";
}

// Killed under two open sessions and the default one: every later call of
// each fails within its bound until its close, a session opened meanwhile
// in a new helper works beside the lost one, and each close answers.
TEST_F(BridgeSessions, AKilledHelperTakesEverySessionWithIt) {
  const Clip clip = MovingPattern(96, 64, 10);
  SecondHost a(ops2), b(ops2);
  ASSERT_EQ(a.Open(SettingsFor(clip, false)), NORV_OK);
  ASSERT_EQ(b.Open(WithB(clip, 1)), NORV_OK);
  HostSession first(library);
  ASSERT_EQ(first.Open(SettingsFor(clip, false)), NORV_OK);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(a.Encode(clip.frames[i], i), NORV_OK);
    ASSERT_EQ(b.Encode(clip.frames[i], i), NORV_OK);
  }
  const DWORD helper = AwaitHelper(0);
  ASSERT_NE(helper, 0u);
  ASSERT_TRUE(KillProcess(helper));
  TruncateLogFile();

  const uint32_t frameBytes = static_cast<uint32_t>(clip.frames[0].size());
  int32_t encoded = -1;
  EXPECT_LT(Timed([&] { encoded = ops2.encode(a.session(), clip.frames[3].data(), frameBytes, 3); }), kEndedBoundMs);
  EXPECT_EQ(encoded, NORV_FAILED);
  EXPECT_EQ(Count(Errors(), "encode failed: the 32-bit helper ended"), 1);

  // A session opened now runs in a new helper; the lost ones stay lost.
  SecondHost c(ops2);
  ASSERT_EQ(c.Open(SettingsFor(clip, false)), NORV_OK);
  const std::vector<DWORD> helpers = HelperIds();
  ASSERT_EQ(helpers.size(), 1u);
  EXPECT_NE(helpers.front(), helper);

  uint8_t buffer[256];
  for (SecondHost* lost : {&a, &b}) {
    NorvFrameFacts facts{};
    facts.size = sizeof facts;
    NorvSessionFacts sessionFacts{};
    sessionFacts.size = sizeof sessionFacts;
    uint32_t length = sizeof buffer;
    EXPECT_EQ(ops2.encode(lost->session(), clip.frames[3].data(), frameBytes, 3), NORV_FAILED);
    EXPECT_EQ(ops2.encode(lost->session(), nullptr, 0, 0), NORV_FAILED);
    EXPECT_EQ(ops2.receive(lost->session(), buffer, sizeof buffer, &facts), NORV_FAILED);
    EXPECT_EQ(ops2.getParameterSets(lost->session(), NORV_SETS_AVCC, buffer, sizeof buffer, &length), NORV_FAILED);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(ops2.getSessionFacts(lost->session(), &sessionFacts), NORV_FAILED);
  }
  EXPECT_EQ(ops.encode(nullptr, nullptr, clip.frames[3].data(), frameBytes), NORV_FAILED);
  const std::vector<std::string> errors = Errors();
  for (const char* call : {"encode", "receive", "getParameterSets", "getSessionFacts", "NORVEncode"})
    EXPECT_GE(Count(errors, std::string(call) + " refused: the 32-bit helper has gone"), 1) << call;

  c.EncodeAll(clip.frames);
  ExpectRecorded(c, clip, "after-kill");
  EXPECT_EQ(c.Close(), NORV_OK);

  NorvSession* lostHandle = a.session();
  EXPECT_EQ(a.Close(), NORV_LOST) << "closed, with what it had not delivered lost";
  EXPECT_EQ(b.Close(), NORV_LOST);
  EXPECT_EQ(ops2.close(lostHandle), NORV_BAD_ARGUMENT) << "closed already";
  EXPECT_EQ(first.Close(), NORV_FAILED);
  EXPECT_EQ(first.Close(), NORV_OK);
  EXPECT_EQ(Count(Errors(), "close: the session was lost with its 32-bit helper"), 2);
  EXPECT_EQ(HelperIds(), helpers) << "the new helper stays for the next session";
}

// The table and an unknown handle need no helper: the 64-bit library
// answers them itself, with the 32-bit library's lines.
TEST_F(BridgeSessions, UnknownHandlesAreRefusedWithoutAHelper) {
  EXPECT_EQ(library.createEncoder2(nullptr), NORV_BAD_ARGUMENT);
  EncoderOps2 older{};
  older.size = offsetof(EncoderOps2, encode) + sizeof older.encode;
  EXPECT_EQ(library.createEncoder2(&older), NORV_OK);
  EXPECT_EQ(older.size, offsetof(EncoderOps2, encode) + sizeof older.encode);
  EXPECT_EQ(older.receive, nullptr) << "nothing past the host's size is written";
  int made = 0;
  NorvSession* madeUp = reinterpret_cast<NorvSession*>(&made);
  uint8_t buffer[16];
  uint32_t length = sizeof buffer;
  NorvFrameFacts facts{};
  facts.size = sizeof facts;
  NorvSessionFacts sessionFacts{};
  sessionFacts.size = sizeof sessionFacts;
  EXPECT_EQ(ops2.encode(nullptr, buffer, sizeof buffer, 0), NORV_BAD_ARGUMENT);
  EXPECT_EQ(ops2.encode(madeUp, buffer, sizeof buffer, 0), NORV_BAD_ARGUMENT);
  EXPECT_EQ(ops2.receive(madeUp, buffer, sizeof buffer, &facts), NORV_BAD_ARGUMENT);
  EXPECT_EQ(ops2.getParameterSets(madeUp, NORV_SETS_ANNEX_B, buffer, sizeof buffer, &length), NORV_BAD_ARGUMENT);
  EXPECT_EQ(ops2.getSessionFacts(madeUp, &sessionFacts), NORV_BAD_ARGUMENT);
  EXPECT_EQ(ops2.close(madeUp), NORV_BAD_ARGUMENT);
  EXPECT_TRUE(HelperIds().empty()) << "no helper was started for them";
  const std::vector<std::string> errors = Errors();
  EXPECT_EQ(Count(errors, "NORVCreateEncoder2 refused: the table is null or too small for its first operation"), 1);
  EXPECT_EQ(Count(errors, "encode refused: the session is not one the library opened, or it is closed"), 2);
  EXPECT_EQ(Count(errors, "close refused: the session is not one the library opened, or it is closed"), 1);
}
