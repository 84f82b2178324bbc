#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/default_session.h"
#include "api/operations.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "tests/channel/channel_test_support.h"
#include "tests/support/lent_interface.h"

namespace {

// Spent in full by a call that blocks; one that behaves returns long before.
constexpr DWORD kNoBlockMs = 5000;
// A closed handle's value is soon reused (by the next thread, say); this one
// was never handed out.
const HANDLE kNeverOpened = reinterpret_cast<HANDLE>(0x7ffffff0);

std::vector<uint8_t> Frame(size_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  // Steps of 7 wrap at 256 and repeat after 256 bytes, so a shifted or partial copy does not
  // match. Seed 3 gives 3, 10, 17.
  for (size_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i * 7);
  return frame;
}

std::string EntryLine(uint32_t length) {
  return "DEBUG Entry of NORVEncode, the bufferLength is " + std::to_string(static_cast<int>(length));
}

// The lines of a successful hand-over: entry, wait, exit.
void ExpectHandOverLines(const std::vector<std::string>& lines, uint32_t length) {
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], EntryLine(length));
  int waited = -1, total = -1;
  EXPECT_TRUE(ParseWaitLine(lines[1], &waited, &total)) << lines[1];
  EXPECT_EQ(total, DefaultCarry().encodeWaitTotal);
  EXPECT_EQ(lines[2], "DEBUG Exit of NORVEncode");
}

}  // namespace

// The bench's reader knows only the events: it leaves the library's offer
// of the words untaken, as a push source of before the words does, and every
// frame goes through the section's start and the two events.
using EncodeOperation = ChannelTest;

TEST_F(EncodeOperation, HandsOverFramesUpToFrameSizeWithTheirOwnLength) {
  ASSERT_FALSE(HandsOverByWords(record()));
  for (uint32_t length : {1u, 100u, kFrameSize - 1, kFrameSize}) {
    SCOPED_TRACE(length);
    ClearLog();
    FillSection(0);
    std::vector<uint8_t> frame = Frame(length, static_cast<uint8_t>(length));
    int32_t result = -1;
    ASSERT_TRUE(EncodeWithin(kNoBlockMs, frame.data(), length, &result));
    EXPECT_EQ(result, NORV_OK);
    EXPECT_EQ(record().pendingLength, static_cast<int64_t>(length));
    EXPECT_EQ(SectionBytes(length), frame);
    EXPECT_TRUE(Signalled(ready_.get()));
    EXPECT_FALSE(Signalled(free_.get())) << "the writer holds the slot until the reader frees it";
    ExpectHandOverLines(LogLines(), length);
    FreeSlot();
  }
}

TEST_F(EncodeOperation, TheFirstShortFrameOfASessionIsNamedWithBothLengthsOnceHandedOver) {
  session().shortFrameLogged = false;
  std::vector<std::string> errors;
  for (uint32_t length : {kFrameSize, 100u, 1u}) {
    SCOPED_TRACE(length);
    std::vector<uint8_t> frame = Frame(length, 3);
    int32_t result = -1;
    ASSERT_TRUE(EncodeWithin(kNoBlockMs, frame.data(), length, &result));
    EXPECT_EQ(result, NORV_OK);
    EXPECT_EQ(SectionBytes(length), frame);
    FreeSlot();
  }
  const std::vector<std::string> lines = LogLines();
  for (const std::string& line : lines) {
    if (line.rfind("ERROR ", 0) == 0) errors.push_back(line);
  }
  EXPECT_EQ(errors, std::vector<std::string>{"ERROR NORVEncode: a frame of 100 bytes is shorter than the frame size of "
                                             "4096 bytes; it is handed over, the rest of the picture is what the "
                                             "section held (said once per session)"});
}

TEST_F(EncodeOperation, RefusesFramesOverFrameSizeAndAfterTheEndWithThree) {
  std::vector<uint8_t> frame = Frame(kFrameSize + 1, 1);
  FillSection(0x5A);
  struct Row {
    int64_t frameSize;
    uint32_t length;
    bool ended;
    std::string error;
  };
  const Row rows[] = {
      {kFrameSize, kFrameSize + 1, false,
       "ERROR the bufferLength is too large: 4097, while the lergest one should be: 4096"},
      {-1, 1, false, "ERROR the bufferLength is too large: 1, while the lergest one should be: -1"},
      {kFrameSize, 1, true, "ERROR The filter has been stopped"},
      {kFrameSize, kFrameSize + 1, true, "ERROR The filter has been stopped"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.error);
    ClearLog();
    record().frameSize = row.frameSize;
    record().stopRequested = row.ended ? 1 : 0;
    EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), row.length), NORV_FRAME_REFUSED);
    EXPECT_EQ(LogLines(), (std::vector<std::string>{EntryLine(row.length), row.error}));
    EXPECT_EQ(record().pendingLength, 0);
    EXPECT_FALSE(Signalled(ready_.get()));
    EXPECT_TRUE(Signalled(free_.get()));
  }
  EXPECT_EQ(SectionBytes(kFrameSize), std::vector<uint8_t>(kFrameSize, 0x5A));
}

TEST_F(EncodeOperation, NoFrameEndsTheStreamWithoutWaitingOrWriting) {
  const uint8_t byte = 7;
  struct Row {
    const uint8_t* buffer;
    uint32_t length;
  };
  const Row rows[] = {{&byte, 0}, {nullptr, 10}, {nullptr, 0}};
  FillSection(0x5A);
  ResetEvent(free_.get());  // the slot is taken: an end must not wait for it
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    ClearLog();
    ResetEvent(ready_.get());
    int32_t result = -1;
    ASSERT_TRUE(EncodeWithin(kNoBlockMs, row.buffer, row.length, &result));
    EXPECT_EQ(result, NORV_OK);
    EXPECT_EQ(record().stopRequested, 1);
    EXPECT_TRUE(Signalled(ready_.get()));
    EXPECT_FALSE(Signalled(free_.get()));
    EXPECT_EQ(LogLines(), (std::vector<std::string>{EntryLine(row.length), "DEBUG Ready to stop the graph"}));
  }
  EXPECT_EQ(record().pendingLength, 0);
  EXPECT_EQ(SectionBytes(kFrameSize), std::vector<uint8_t>(kFrameSize, 0x5A));
}

TEST_F(EncodeOperation, AGraphThatDoesNotAnswerSOkIsRunAgainAtTheNextFrame) {
  FakeMediaControl control({S_FALSE, S_OK}, State_Paused);
  LentInterface<IMediaControl> lent(session().graph.mediaControl, &control);
  session().graphRunning = false;
  std::vector<uint8_t> frame = Frame(64, 3);

  EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), 64), NORV_OK);
  EXPECT_EQ(control.runCalls(), 1);
  EXPECT_EQ(control.lastTimeout(), 100);
  EXPECT_FALSE(session().graphRunning);
  EXPECT_TRUE(Signalled(ready_.get())) << "the frame is still handed over";
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[1], "DEBUG Can not run the graph again!");
  EXPECT_EQ(lines[2], "DEBUG The status is 1");
  FreeSlot();

  ClearLog();
  EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), 64), NORV_OK);
  EXPECT_EQ(control.runCalls(), 2);
  EXPECT_TRUE(session().graphRunning);
  lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], "DEBUG Now, it is running");
  FreeSlot();

  ClearLog();
  EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), 64), NORV_OK);
  EXPECT_EQ(control.runCalls(), 2) << "a running graph is not run again";
  ExpectHandOverLines(LogLines(), 64);
}

TEST_F(EncodeOperation, TheWaitForTheSlotIsMeasuredAndSummed) {
  std::vector<uint8_t> frame = Frame(16, 9);
  ResetEvent(free_.get());
  const int32_t before = DefaultCarry().encodeWaitTotal;
  HANDLE freeEvent = free_.get();
  std::thread reader([freeEvent] {
    Sleep(150);
    SetEvent(freeEvent);
  });
  int32_t result = -1;
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, frame.data(), 16, &result));
  EXPECT_EQ(result, NORV_OK);
  reader.join();
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  int waited = -1, total = -1;
  ASSERT_TRUE(ParseWaitLine(lines[1], &waited, &total)) << lines[1];
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 3000);
  EXPECT_EQ(total, before + waited);
  EXPECT_EQ(DefaultCarry().encodeWaitTotal, total);
}

TEST_F(EncodeOperation, AFailedWaitWritesNothingAndLeavesTheSlotAsItWas) {
  for (HANDLE broken : {static_cast<HANDLE>(nullptr), kNeverOpened}) {
    ClearLog();
    record().freeEvent = broken;
    std::vector<uint8_t> frame = Frame(32, 1);
    int32_t result = -1;
    ASSERT_TRUE(EncodeWithin(kNoBlockMs, frame.data(), 32, &result));
    EXPECT_EQ(result, NORV_FAILED);
    std::vector<std::string> lines = LogLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "ERROR failed to wait for single object, the error: 6");
    EXPECT_EQ(record().pendingLength, 0);
    EXPECT_FALSE(Signalled(ready_.get()));
  }
  EXPECT_TRUE(Signalled(free_.get()));
}

// A frame that cannot be written is reported, and the slot is free again: the
// next call neither blocks nor hands the reader a half-written frame.
TEST_F(EncodeOperation, AFailedWriteReturnsOneAndGivesTheSlotBack) {
  UniqueHandle readOnly(OpenFileMappingW(FILE_MAP_READ, FALSE, record().mappingName));
  ASSERT_TRUE(readOnly);
  struct Row {
    HANDLE section;
    int error;
  };
  const Row rows[] = {{readOnly.get(), ERROR_ACCESS_DENIED}, {kNeverOpened, ERROR_INVALID_HANDLE}};
  FillSection(0x5A);
  std::vector<uint8_t> frame = Frame(kFrameSize, 4);
  for (const Row& row : rows) {
    record().frameMapping = row.section;
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(row.error * 10 + attempt);
      ClearLog();
      int32_t result = -1;
      ASSERT_TRUE(EncodeWithin(kNoBlockMs, frame.data(), kFrameSize, &result));
      EXPECT_EQ(result, NORV_FAILED);
      EXPECT_TRUE(Signalled(free_.get()));
      EXPECT_FALSE(Signalled(ready_.get()));
      EXPECT_EQ(record().pendingLength, 0);
      std::vector<std::string> lines = LogLines();
      ASSERT_EQ(lines.size(), 3u);
      EXPECT_EQ(lines[2], "ERROR failed to map view of file, the error: " + std::to_string(row.error));
    }
  }
  EXPECT_EQ(SectionBytes(kFrameSize), std::vector<uint8_t>(kFrameSize, 0x5A));

  record().frameMapping = session().frameMapping.get();
  ClearLog();
  std::vector<uint8_t> next = Frame(200, 8);
  int32_t result = -1;
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, next.data(), 200, &result));
  EXPECT_EQ(result, NORV_OK);
  EXPECT_EQ(record().pendingLength, 200);
  EXPECT_EQ(SectionBytes(200), next);
  EXPECT_TRUE(Signalled(ready_.get()));
  ExpectHandOverLines(LogLines(), 200);
}

// Before an opening, after a failed one and after closing, no reader takes
// frames: every call answers at once, touching neither the slot nor the
// stream's end, whatever the objects left in the record.
TEST_F(EncodeOperation, WithoutAnOpenSessionEveryCallIsRefusedAtOnce) {
  uint8_t byte = 1;
  // A failed opening's session holds its objects; a closed one is gone.
  for (bool held : {true, false}) {
    SCOPED_TRACE(held);
    if (held) {
      session().phase = SessionPhase::FailedOpening;
    } else {
      EndDefaultSession();
    }
    for (uint32_t length : {1u, 0u}) {
      ClearLog();
      int32_t result = -1;
      ASSERT_TRUE(EncodeWithin(kNoBlockMs, &byte, length, &result));
      EXPECT_EQ(result, NORV_FAILED);
      EXPECT_EQ(LogLines(),
                (std::vector<std::string>{EntryLine(length), "ERROR NORVEncode refused: no session is open"}));
      EXPECT_EQ(record().stopRequested, 0);
      EXPECT_EQ(record().pendingLength, 0);
      EXPECT_TRUE(Signalled(free_.get()));
      EXPECT_FALSE(Signalled(ready_.get()));
    }
  }
}

// A reader that stopped taking frames: the wait ends at its bound, as a
// failed wait, and nothing is written.
TEST_F(EncodeOperation, TheWaitForTheSlotEndsAtItsBound) {
  std::vector<uint8_t> frame = Frame(64, 3);
  ResetEvent(free_.get());
  int32_t result = -1;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(EncodeWithin(kSlotWaitBoundMs + 3000, frame.data(), 64, &result));
  const DWORD took = GetTickCount() - start;
  EXPECT_EQ(result, NORV_FAILED);
  EXPECT_GE(took + 20, kSlotWaitBoundMs);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  int waited = -1, total = -1;
  EXPECT_TRUE(ParseWaitLine(lines[1], &waited, &total)) << lines[1];
  EXPECT_GE(waited + 20, static_cast<int>(kSlotWaitBoundMs));
  EXPECT_EQ(lines[2], "ERROR failed to wait for single object, the error: 258");
  EXPECT_EQ(record().pendingLength, 0);
  EXPECT_FALSE(Signalled(free_.get()));
  EXPECT_FALSE(Signalled(ready_.get()));
}
