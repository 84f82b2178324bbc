// A hostile host: settings the session cannot take, calls out of order, null
// pointers and lengths beyond the buffers, through the library's exports.
// Every call answers with its code and line, none crashes or blocks, and the
// frames the library took still come out exactly. What the library cannot
// see is a capacity larger than the buffer behind it: it trusts the length
// the host gives, so only capacities that are true are tried here.
#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>
#include <vector>

#include "tests/reliability/reliability_support.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

std::vector<std::string> Logged(const std::string& level) {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == level) lines.push_back(e.text);
  }
  return lines;
}

class HostileHost : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    ASSERT_EQ(library.createEncoder(&ops), NORV_OK);
    TruncateLogFile();
  }

  // Opens, encodes the clip, ends the stream and closes; the stream must
  // decode to exactly the clip.
  testing::AssertionResult WorkingSession(const Clip& clip, const EncoderParams& params, const std::string& name) {
    HostSession host(library);
    if (int32_t opened = host.Open(params)) return testing::AssertionFailure() << "NORVInit answered " << opened;
    host.EncodeAll(clip);
    if (int32_t closed = host.Close()) return testing::AssertionFailure() << "NORVClose answered " << closed;
    if (host.delivered().size() != clip.frames.size()) {
      return testing::AssertionFailure() << host.delivered().size() << " frames of " << clip.frames.size();
    }
    return DecodesBitExact(host.Stream(), clip.Raw(), name);
  }

  NorvaneLibrary library;
  EncoderOps ops{};
  const Clip clip = MovingPattern(64, 48, 6);
};

}  // namespace

// Refusals beyond those of the opening itself (zero or negative sizes, a zero
// time base, a frame beyond NORV_MAX_FRAME_BYTES, null settings): what the
// section or the encoder filter cannot take fails the opening with one line
// naming it; everything else opens and encodes exactly.
TEST_F(HostileHost, SettingsAreRefusedOrTakenAndTheOutputStaysExact) {
  const int32_t kHeaders = NORV_FLAG_GLOBAL_HEADER;
  const struct {
    const char* name;
    EncoderParams params;
    int32_t opened;
    const char* error = nullptr;  // the opening's one ERROR line when it fails
  } cases[] = {
      {"odd width",
       {65, 48, 1, 25, 1, 1, 4000000, 400000, 0, 12, 0},
       NORV_FAILED,
       "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter at 65 x 48, the "
       "error: 0x80040217"},
      {"odd height",
       {64, 47, 1, 25, 1, 1, 4000000, 400000, 0, 12, 0},
       NORV_FAILED,
       "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter at 64 x 47, the "
       "error: 0x80040217"},
      {"odd width and height",
       {321, 241, 1, 25, 1, 1, 4000000, 400000, 0, 12, 0},
       NORV_FAILED,
       "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter at 321 x 241, the "
       "error: 0x80040217"},
      {"beyond the encoder's levels",
       {8192, 8192, 1, 25, 1, 1, 4000000, 400000, 0, 12, 0},
       NORV_FAILED,
       "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter at 8192 x 8192, the "
       "error: 0x80040217"},
      {"the largest square",
       {16384, 16384, 1, 25, 1, 1, 4000000, 400000, 0, 12, 0},
       NORV_FAILED,
       "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter at 16384 x 16384, the "
       "error: 0x80040217"},
      {"negative time base", {64, 48, -1, 25, 1, 1, 4000000, 400000, 0, 12, kHeaders}, NORV_OK},
      {"smallest time base", {64, 48, INT_MIN, -1, 1, 1, 4000000, 400000, 0, 12, 0}, NORV_OK},
      {"negative pixel aspect", {64, 48, 1, 25, -1, 1, 4000000, 400000, 0, 12, 0}, NORV_OK},
      {"pixel aspect over 0", {64, 48, 1, 25, 0, 1, 4000000, 400000, 0, 12, 0}, NORV_OK},
      {"negative rates and GOP", {64, 48, 1, 25, 1, 1, -5, -5, -5, -5, 0}, NORV_OK},
      {"largest values, every flag", {64, 48, 1, 25, 1, 1, INT_MAX, INT_MAX, INT_MAX, INT_MAX, -1}, NORV_OK},
      {"smallest values", {64, 48, 1, 25, 1, 1, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN}, NORV_OK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    if (c.opened == NORV_FAILED) {
      void* token = nullptr;
      EXPECT_EQ(ops.init(&token, &c.params), NORV_FAILED);
      EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{c.error});
      EXPECT_EQ(ops.close(), NORV_OK);
    } else {
      EXPECT_TRUE(WorkingSession(clip, c.params, "settings-" + std::to_string(&c - cases)));
    }
  }
}

// The largest frame is the same on both widths: a frame of
// NORV_MAX_FRAME_BYTES reaches the encoder filter (which codes no such size),
// a byte more is refused before anything is made, with the line naming the
// frame's bytes. The 64-bit library's sections and its helper's placeholder
// hold no frame beyond it.
TEST_F(HostileHost, FramesBeyondTheLargestAreRefusedAtOpeningOnEitherWidth) {
  const struct {
    const char* name;
    int32_t w, h;
    const char* error;
  } cases[] = {
      {"the largest frame, 2^31 - 1 bytes", 327685, 4369,
       "NORVInit failed: the push-source filter does not connect to the ATI Video Encoder filter at 327685 x 4369, "
       "the error: 0x80040217"},
      {"one pixel more, 2^31 + 1 bytes", 2, 715827883,
       "NORVInit refused: a 2 x 715827883 frame is 2147483649 bytes, more than the 2147483647 a session takes"},
      {"3 GB, which a 32-bit frame section would hold", INT_MAX, 1,
       "NORVInit refused: a 2147483647 x 1 frame is 3221225470 bytes, more than the 2147483647 a session takes"},
      {"6 GB", 65536, 65536,
       "NORVInit refused: a 65536 x 65536 frame is 6442450944 bytes, more than the 2147483647 a session takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    const EncoderParams params{c.w, c.h, 1, 25, 1, 1, 4000000, 400000, 0, 12, 0};
    void* token = nullptr;
    EXPECT_EQ(ops.init(&token, &params), NORV_FAILED);
    EXPECT_EQ(token, nullptr);
    EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{c.error});
    EXPECT_EQ(ops.close(), NORV_OK);
  }
  EXPECT_TRUE(WorkingSession(clip, SettingsFor(clip, false), "after-largest"));
}

TEST_F(HostileHost, CallsOutOfOrderAnswerWithTheirCodes) {
  std::vector<uint8_t> buffer(1 << 16);
  const std::vector<uint8_t>& frame = clip.frames[0];
  uint32_t length = static_cast<uint32_t>(buffer.size());
  int32_t header = 7;

  // Before any opening: nothing to take, and no frame size to take a frame.
  EXPECT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), &length, &header), NORV_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(header, 7);
  length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(ops.getSpsPps(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 0u);
  // Without an open session every encode call is refused at once, frame or
  // end of stream alike.
  const std::vector<std::string> refused{"NORVEncode refused: no session is open",
                                         "NORVEncode refused: no session is open"};
  EXPECT_EQ(ops.encode(nullptr, nullptr, frame.data(), 4608), NORV_FAILED);
  EXPECT_EQ(ops.encode(nullptr, nullptr, nullptr, 0), NORV_FAILED) << "the end of a stream that never began";
  EXPECT_EQ(Logged("ERROR"), refused);

  // After a session that ended its stream.
  ASSERT_TRUE(WorkingSession(clip, SettingsFor(clip, false), "ended"));
  TruncateLogFile();
  EXPECT_EQ(ops.encode(nullptr, nullptr, frame.data(), 4608), NORV_FAILED);
  EXPECT_EQ(ops.encode(nullptr, nullptr, nullptr, 0), NORV_FAILED);
  EXPECT_EQ(Logged("ERROR"), refused);
  length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), &length, &header), NORV_OK);
  EXPECT_EQ(length, 0u);
  length = static_cast<uint32_t>(buffer.size());
  EXPECT_EQ(ops.getSpsPps(nullptr, buffer.data(), &length), NORV_OK);

  // After a session closed with its stream still open: the slot is gone.
  {
    HostSession host(library);
    ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
    EXPECT_EQ(host.Encode(frame), NORV_OK);
    EXPECT_EQ(host.Close(), NORV_OK);
  }
  TruncateLogFile();
  EXPECT_EQ(ops.encode(nullptr, nullptr, frame.data(), 4608), NORV_FAILED);
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"NORVEncode refused: no session is open"});

  EXPECT_TRUE(WorkingSession(clip, SettingsFor(clip, true), "after-disorder"));
}

TEST_F(HostileHost, NullPointersAndLengthsBeyondTheFrameAreAnsweredAndLoseNothing) {
  HostSession host(library);
  ASSERT_EQ(host.Open(SettingsFor(clip, true)), NORV_OK);
  std::vector<uint8_t> stream = host.FetchParameterSets();
  const std::vector<uint8_t>& frame = clip.frames[0];
  TruncateLogFile();
  EXPECT_EQ(ops.encode(nullptr, nullptr, frame.data(), 4609), NORV_FRAME_REFUSED);
  EXPECT_EQ(ops.encode(nullptr, nullptr, frame.data(), UINT32_MAX), NORV_FRAME_REFUSED);
  EXPECT_EQ(Logged("ERROR"),
            (std::vector<std::string>{"the bufferLength is too large: 4609, while the lergest one should be: 4608",
                                      "the bufferLength is too large: -1, while the lergest one should be: 4608"}));

  // Frames handed over and not yet taken, for the retrieval cases below.
  for (const std::vector<uint8_t>& f : clip.frames) ASSERT_EQ(ops.encode(nullptr, nullptr, f.data(), 4608), NORV_OK);
  uint32_t needed = 0;
  for (int wait = 0; wait < 500 && ops.getEncodedFrame(nullptr, nullptr, &needed, nullptr) != NORV_BUFFER_TOO_SMALL;
       ++wait) {
    Sleep(10);
    needed = 0;
  }
  ASSERT_GT(needed, 0u) << "a frame is queued";
  TruncateLogFile();
  std::vector<uint8_t> buffer(needed);
  uint32_t length = 1 << 20;
  int32_t header = 7;
  // A null buffer has no room: the length needed comes back, the frame stays.
  EXPECT_EQ(ops.getEncodedFrame(nullptr, nullptr, &length, &header), NORV_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, needed);
  // Without the length nothing can be answered; the frame stays.
  EXPECT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), nullptr, &header), NORV_BUFFER_TOO_SMALL);
  // One byte short: 2 with the length needed.
  length = needed - 1;
  EXPECT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), &length, &header), NORV_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, needed);
  EXPECT_EQ(header, 7) << "the flag is written on delivery only";
  // Without the header flag the frame is delivered all the same.
  length = needed;
  EXPECT_EQ(ops.getEncodedFrame(nullptr, buffer.data(), &length, nullptr), NORV_OK);
  EXPECT_EQ(length, needed);
  stream.insert(stream.end(), buffer.begin(), buffer.begin() + length);
  uint32_t sets = 1 << 20;
  EXPECT_EQ(ops.getSpsPps(nullptr, nullptr, &sets), NORV_OK);
  EXPECT_EQ(sets, host.FetchParameterSets().size());
  EXPECT_EQ(ops.getSpsPps(nullptr, buffer.data(), nullptr), NORV_OK);
  EXPECT_EQ(Logged("ERROR"),
            (std::vector<std::string>{"NORVGetEncodedFrame: the buffer is null, its capacity is taken as 0",
                                      "NORVGetEncodedFrame refused: the length pointer is null",
                                      "NORVGetEncodedFrame: the header flag pointer is null, the flag is not stored",
                                      "NORVGetSPSPPS: the buffer is null, its capacity is taken as 0",
                                      "NORVGetSPSPPS refused: the length pointer is null"}));

  // A null frame with a length is the end of the stream.
  EXPECT_EQ(ops.encode(nullptr, nullptr, nullptr, 4608), NORV_OK);
  EXPECT_EQ(ops.encode(nullptr, nullptr, frame.data(), 4608), NORV_FRAME_REFUSED);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  ASSERT_EQ(host.delivered().size() + 1, clip.frames.size());
  const std::vector<uint8_t> rest = host.Stream();
  stream.insert(stream.end(), rest.begin(), rest.end());
  EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), "nulls"));
}
