// Opening and closing called with bad settings or out of order: clear answers,
// nothing created for refused settings, nothing used or released twice.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

std::wstring ChannelObjectName(const wchar_t* suffix) { return std::to_wstring(GetCurrentProcessId()) + suffix; }

bool ChannelObjectsExist() {
  HANDLE section = OpenFileMappingW(FILE_MAP_READ, FALSE, ChannelObjectName(L"_process").c_str());
  HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, ChannelObjectName(L"_r_event").c_str());
  HANDLE free = OpenEventW(SYNCHRONIZE, FALSE, ChannelObjectName(L"_w_event").c_str());
  bool any = section || ready || free;
  for (HANDLE h : {section, ready, free})
    if (h) CloseHandle(h);
  return any;
}

// Encodes a short clip through an open session and checks it decodes.
void ExpectWorkingSession(HostSession& host, const Clip& clip, const std::string& name) {
  host.EncodeAll(clip);
  EXPECT_EQ(host.delivered().size(), clip.frames.size());
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), name));
}

}  // namespace

TEST(SessionOpening, RefusesSettingsTheSessionCannotTakeBeforeCreatingAnything) {
  NorvaneLibrary lib;
  EncoderOps ops{};
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);
  const EncoderParams good{320, 240, 1, 25, 1, 1, 0, 0, 0, 12, 0};
  struct Case {
    const char* name;
    EncoderParams params;
    const char* line;
  } cases[] = {
      {"zero time base", {320, 240, 1, 0, 1, 1, 0, 0, 0, 12, 0}, "NORVInit refused: time_base_den is 0"},
      {"zero width", {0, 240, 1, 25, 1, 1, 0, 0, 0, 12, 0}, "NORVInit refused: the frame size 0 x 240 is not positive"},
      {"negative height",
       {320, -2, 1, 25, 1, 1, 0, 0, 0, 12, 0},
       "NORVInit refused: the frame size 320 x -2 is not positive"},
      {"frame beyond the largest",
       {65536, 65536, 1, 25, 1, 1, 0, 0, 0, 12, 0},
       "NORVInit refused: a 65536 x 65536 frame is 6442450944 bytes, more than the 2147483647 a session takes"},
      // w * h * 3 alone would overflow 64 bits and pass the check negative.
      {"the largest frame size",
       {INT32_MAX, INT32_MAX, 1, 25, 1, 1, 0, 0, 0, 12, 0},
       "NORVInit refused: a 2147483647 x 2147483647 frame is 6917529021198630913 bytes, more than the 2147483647 a "
       "session takes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    void* token = nullptr;
    EXPECT_EQ(ops.init(&token, &c.params), NORV_FAILED);
    EXPECT_EQ(token, nullptr);
    EXPECT_FALSE(ChannelObjectsExist());
    EXPECT_EQ(CountLogLines(ReadLogFile(), "ERROR", c.line), 1);
  }
  TruncateLogFile();
  void* token = nullptr;
  EXPECT_EQ(ops.init(&token, nullptr), NORV_FAILED);
  EXPECT_EQ(CountLogLines(ReadLogFile(), "ERROR", "NORVInit refused: the encoder parameters are null"), 1);
  EXPECT_FALSE(ChannelObjectsExist());

  // An unknown pixel aspect (0/0) is not refused.
  HostSession host(lib);
  EncoderParams unknownAspect = good;
  unknownAspect.sample_aspect_ratio_den = unknownAspect.sample_aspect_ratio_num = 0;
  ASSERT_EQ(host.Open(unknownAspect), NORV_OK);
  ExpectWorkingSession(host, MovingPattern(320, 240, 8), "unknown-aspect");
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_FALSE(ChannelObjectsExist());
}

TEST(SessionOpening, ASecondOpeningWhileOpenIsRefusedAndTheFirstGoesOn) {
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(320, 240, 12);
  HostSession host(lib);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  TruncateLogFile();
  EXPECT_EQ(host.Open(SettingsFor(MovingPattern(160, 128, 1), true)), NORV_FAILED);
  EXPECT_EQ(CountLogLines(ReadLogFile(), "ERROR", "NORVInit refused: a session is already open, close it first"), 1);
  ExpectWorkingSession(host, clip, "second-open");
  EXPECT_EQ(host.Close(), NORV_OK);
}

TEST(SessionOpening, AnOpeningAfterAFailedOneReleasesWhatItLeft) {
  NorvaneLibrary lib;
  EncoderOps ops{};
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);
  const Clip clip = MovingPattern(320, 240, 10);
  const EncoderParams params = SettingsFor(clip, false);
  // A null token fails after the graph was assembled: everything stays in place.
  TruncateLogFile();
  ASSERT_NE(lib.sessionHeld, nullptr);
  EXPECT_EQ(lib.sessionHeld(), 0);
  EXPECT_EQ(ops.init(nullptr, &params), NORV_FAILED);
  EXPECT_TRUE(ChannelObjectsExist());
  EXPECT_EQ(lib.sessionHeld(), 1) << "what the failed opening left is held until the next close or opening";
  std::vector<std::string> errors;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == "ERROR") errors.push_back(e.text);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"NORVInit failed: the token pointer is null"});

  HostSession host(lib);
  ASSERT_EQ(host.Open(params), NORV_OK);
  ExpectWorkingSession(host, clip, "after-failed");
  EXPECT_EQ(lib.sessionHeld(), 1);
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_FALSE(ChannelObjectsExist());
  EXPECT_EQ(lib.sessionHeld(), 0);
}

TEST(SessionClosing, ClosingTwiceOrWithoutASessionReleasesNothingTwice) {
  NorvaneLibrary lib;
  EncoderOps ops{};
  ASSERT_EQ(lib.createEncoder(&ops), NORV_OK);
  TruncateLogFile();
  EXPECT_EQ(ops.close(), NORV_OK);

  const Clip clip = MovingPattern(176, 144, 6);
  HostSession host(lib);
  ASSERT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
  ExpectWorkingSession(host, clip, "close-twice");
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.Close(), NORV_OK);
  auto log = ReadLogFile();
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Entry of NORVClose"), 3);
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Exit of NORVClose"), 3);

  // And the library opens again afterwards.
  HostSession again(lib);
  ASSERT_EQ(again.Open(SettingsFor(clip, false)), NORV_OK);
  ExpectWorkingSession(again, clip, "reopen");
  EXPECT_EQ(again.Close(), NORV_OK);
}

TEST(SessionOpening, ASectionNameTakenByAnotherHandleFailsTheOpening) {
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(320, 240, 6);
  HANDLE squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                       ChannelObjectName(L"_process").c_str());
  ASSERT_NE(squatter, nullptr);
  TruncateLogFile();
  HostSession host(lib);
  EXPECT_EQ(host.Open(SettingsFor(clip, false)), NORV_FAILED);
  EXPECT_EQ(CountLogLines(ReadLogFile(), "ERROR",
                          "NORVInit failed: the frame section exists already, held by another handle"),
            1);
  CloseHandle(squatter);

  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  ExpectWorkingSession(host, clip, "after-squatter");
  EXPECT_EQ(host.Close(), NORV_OK);
}

// An encoder that never emits a PPS: the warm-up gives up at one of its two
// bounds, 64 passes or 2 s, and the opening still succeeds, with no parameter
// sets to hand out. Frames this small make 64 passes take a fraction of the
// 2 s, so the pass bound is the one met; a machine too slow for that must
// still stop at the time bound, with fewer passes.
TEST(WarmUp, IsBoundedByItsPassesWhenTheEncoderNeverEmitsAPps) {
  SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_OMIT_PPS", L"1");
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(16, 16, 5);
  HostSession host(lib);
  TruncateLogFile();
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const int passes = CountLogLines(ReadLogFile(), "DEBUG", "Entry of NORVEncode, the bufferLength is 384");
  EXPECT_LE(passes, 64);
  if (elapsed < std::chrono::milliseconds(2000)) {
    EXPECT_EQ(passes, 64) << "the warm-up ended before either bound";
  } else {
    EXPECT_LT(elapsed, std::chrono::milliseconds(3000)) << "the time bound did not end the warm-up";
  }
  EXPECT_TRUE(host.FetchParameterSets().empty());
  host.EncodeAll(clip);
  EXPECT_EQ(host.delivered().size(), clip.frames.size());
  EXPECT_EQ(host.Close(), NORV_OK);
  SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_OMIT_PPS", nullptr);
}

// The time bound itself: an encoder that stops answering at its first
// picture holds the first priming frame, the second waits in the slot, and
// the warm-up gives up after its 2 s; stopping the graph lets the encoder go.
TEST(WarmUp, IsBoundedByItsTimeWhenTheEncoderStopsAnswering) {
  SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_BEHAVIOUR", L"stall-at=0");
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(16, 16, 5);
  HostSession host(lib);
  TruncateLogFile();
  const auto start = std::chrono::steady_clock::now();
  const int32_t opened = host.Open(SettingsFor(clip, true));
  const auto elapsed = std::chrono::steady_clock::now() - start;
  SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_BEHAVIOUR", nullptr);
  ASSERT_EQ(opened, 0);
  EXPECT_GE(elapsed, std::chrono::milliseconds(1990));
  EXPECT_LT(elapsed, std::chrono::milliseconds(4000));
  EXPECT_EQ(CountLogLines(ReadLogFile(), "DEBUG", "Entry of NORVEncode, the bufferLength is 384"), 2);
  EXPECT_TRUE(host.FetchParameterSets().empty());
  EXPECT_EQ(host.Close(), NORV_OK);
}

// Values the encoder's page has no place for are applied as the page takes
// them, and each is named at level 2 with what is used instead; values it
// offers leave no such line. The stream decodes exactly either way.
TEST(SessionOpening, ValuesThePageCannotTakeAreNamedWithWhatIsUsed) {
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(160, 128, 8);
  const EncoderParams offered = SettingsFor(clip, false, 12);
  const struct {
    const char* name;
    int32_t EncoderParams::*field;
    int32_t value;
    std::vector<std::string> errors;
  } cases[] = {
      {"offered values", &EncoderParams::gop_size, 60, {}},
      {"a GOP the page does not list",
       &EncoderParams::gop_size,
       25,
       {"the GOP size 25 is not one the page offers (0, 12, 15, 50 or 60), the entry for 0 is used"}},
      {"more B-frames than the page lists",
       &EncoderParams::max_b_frames,
       20,
       {"set item 5 to 20: the page has no such entry, it keeps entry 0"}},
      {"a bit rate beyond the slider",
       &EncoderParams::bit_rate,
       200000000,
       {"set item 9 to 24984: beyond the page's slider, it holds 12484"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EncoderParams params = offered;
    params.*c.field = c.value;
    TruncateLogFile();
    HostSession host(lib);
    ASSERT_EQ(host.Open(params), NORV_OK);
    std::vector<std::string> errors;
    for (const LogEntry& e : ReadLogFile()) {
      if (e.level == "ERROR") errors.push_back(e.text);
    }
    EXPECT_EQ(errors, c.errors);
    ExpectWorkingSession(host, clip, std::string("not-offered-") + std::to_string(&c - cases));
    EXPECT_EQ(host.Close(), NORV_OK);
  }
}

// A frame shorter than the frame size is handed over as it is and named once
// per session with both lengths; each frame handed over comes out as one.
TEST(SessionEncoding, AShortFrameIsHandedOverAndNamedOncePerSession) {
  NorvaneLibrary lib;
  const Clip clip = MovingPattern(64, 48, 4);
  const uint32_t frameSize = 64 * 48 * 3 / 2;
  for (int session = 0; session < 2; ++session) {
    SCOPED_TRACE(session);
    HostSession host(lib);
    ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
    TruncateLogFile();
    for (uint32_t length : {1u, frameSize / 2, frameSize - 1, frameSize}) {
      Bytes frame = clip.frames[0];
      frame.resize(length);
      EXPECT_EQ(host.Encode(frame), NORV_OK) << length;
    }
    host.Finish();
    EXPECT_EQ(host.Close(), NORV_OK);
    EXPECT_EQ(host.delivered().size(), 4u);
    std::vector<std::string> errors;
    for (const LogEntry& e : ReadLogFile()) {
      if (e.level == "ERROR") errors.push_back(e.text);
    }
    EXPECT_EQ(errors, std::vector<std::string>{"NORVEncode: a frame of 1 bytes is shorter than the frame size of 4608 "
                                               "bytes; it is handed over, the rest of the picture is what the section "
                                               "held (said once per session)"});
  }
}
