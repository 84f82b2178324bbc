// The writer's side of the handover by words, against a reader played by the
// test: it took the library's offer, reads the block and the slots, and says
// when it sleeps.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "api/operations.h"
#include "api/session.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "common/word_handover.h"
#include "frame_handover.h"
#include "tests/channel/channel_test_support.h"

namespace fh = frame_handover;

namespace {

constexpr DWORD kNoBlockMs = 5000;
const HANDLE kNeverOpened = reinterpret_cast<HANDLE>(0x7ffffff0);

std::vector<uint8_t> Frame(size_t length, uint8_t seed) {
  std::vector<uint8_t> frame(length);
  for (size_t i = 0; i < length; ++i) frame[i] = static_cast<uint8_t>(seed + i * 13);
  return frame;
}

class WordsChannel : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    if (HasFatalFailure()) return;
    record().handoverTaken = fh::kVersion;
    view_.Reset(MapViewOfFile(section_.get(), FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view_);
    block_ = reinterpret_cast<fh::Block*>(static_cast<uint8_t*>(view_.get()) + fh::BlockOffset(kFrameSize));
  }

  std::vector<uint8_t> SlotBytes(uint32_t slot, size_t n) const {
    const auto* bytes = static_cast<const uint8_t*>(view_.get()) + fh::SlotOffset(kFrameSize, slot);
    return std::vector<uint8_t>(bytes, bytes + n);
  }
  fh::SlotState StateOf(uint32_t slot) const { return fh::StateOf(block_->slotWord[slot]); }
  // What the reader does once it has copied the next frame out.
  void TakeNext() {
    const uint32_t slot = static_cast<uint32_t>(block_->readerNext) % kChannelSlots;
    block_->readerNext = block_->readerNext + 1;
    InterlockedExchange(&block_->slotWord[slot], fh::WithState(block_->slotWord[slot], fh::kFree));
    word_handover::WakeIfSleeping(&block_->writerSleeping, free_.get());
  }
  void FillBothSlots() {
    for (uint8_t seed : {1, 2}) {
      std::vector<uint8_t> frame = Frame(64, seed);
      ASSERT_EQ(NORVEncode(nullptr, nullptr, frame.data(), 64), NORV_OK);
    }
  }

  MappedView view_;
  fh::Block* block_ = nullptr;
};

}  // namespace

TEST_F(WordsChannel, EachFrameGoesReadyIntoTheNextSlotWithItsLengthAndNoEventCall) {
  ASSERT_TRUE(HandsOverByWords(record()));
  FillSection(0);
  const std::vector<uint8_t> first = Frame(kFrameSize, 3), second = Frame(100, 4);
  int32_t result = -1;
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, first.data(), kFrameSize, &result));
  EXPECT_EQ(result, NORV_OK);
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, second.data(), 100, &result));
  EXPECT_EQ(result, NORV_OK);
  EXPECT_EQ(block_->writerNext, 2);
  EXPECT_EQ(StateOf(0), fh::kReady);
  EXPECT_EQ(StateOf(1), fh::kReady);
  EXPECT_EQ(block_->slotLength[0], kFrameSize);
  EXPECT_EQ(block_->slotLength[1], 100u);
  EXPECT_EQ(SlotBytes(0, kFrameSize), first);
  EXPECT_EQ(SlotBytes(1, 100), second);
  EXPECT_EQ(record().pendingLength, 100);
  // Nobody slept: the events are as they were made.
  EXPECT_TRUE(Signalled(free_.get()));
  EXPECT_FALSE(Signalled(ready_.get()));
  EXPECT_EQ(block_->writerFigures.wakes, 0u);
  EXPECT_EQ(block_->writerFigures.slept, 0u);
  EXPECT_EQ(FramesWaitingInChannel(session()), 2u);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5], "DEBUG Exit of NORVEncode");
}

// Once a frame has gone by the words the block says where the library's own
// view lies, so that another process (the 64-bit library, through its
// helper) can write the next frame into its slot and have that slot's
// address in the library's view handed over: the frame goes Ready as it
// stands, counted as found in its slot.
TEST_F(WordsChannel, AFrameWrittenIntoItsSlotIsHandedOverWhereItStands) {
  EXPECT_EQ(block_->writerView, 0u);
  const std::vector<uint8_t> first = Frame(64, 1), second = Frame(100, 2);
  ASSERT_EQ(NORVEncode(nullptr, nullptr, first.data(), 64), NORV_OK);
  ASSERT_EQ(block_->writerView, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ChannelView(session()))));
  EXPECT_EQ(block_->framesInPlace, 0u);
  std::memcpy(static_cast<uint8_t*>(view_.get()) + fh::SlotOffset(kFrameSize, 1), second.data(), second.size());
  const auto* slot =
      reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(block_->writerView) + fh::SlotOffset(kFrameSize, 1));
  ASSERT_EQ(NORVEncode(nullptr, nullptr, slot, 100), NORV_OK);
  EXPECT_EQ(block_->framesInPlace, 1u);
  EXPECT_EQ(StateOf(1), fh::kReady);
  EXPECT_EQ(block_->slotLength[1], 100u);
  EXPECT_EQ(SlotBytes(1, 100), second);
  EXPECT_EQ(SlotBytes(0, 64), first);
}

TEST_F(WordsChannel, AReaderThatSaysItSleepsIsWokenByItsEventOnce) {
  ResetEvent(ready_.get());
  block_->readerSleeping = 1;
  const std::vector<uint8_t> frame = Frame(64, 5);
  ASSERT_EQ(NORVEncode(nullptr, nullptr, frame.data(), 64), NORV_OK);
  EXPECT_TRUE(Signalled(ready_.get()));
  EXPECT_EQ(block_->readerSleeping, 0) << "the flag is the writer's to clear once it has set the event";
  EXPECT_EQ(block_->writerFigures.wakes, 1u);
  ResetEvent(ready_.get());
  ASSERT_EQ(NORVEncode(nullptr, nullptr, frame.data(), 64), NORV_OK);
  EXPECT_FALSE(Signalled(ready_.get())) << "a reader awake is not woken";
}

// Both slots hold frames: the writer watches, says it sleeps and sleeps on
// the free event, and the reader that gives a slot back wakes it; the wait
// is measured as the events' was.
TEST_F(WordsChannel, WithEverySlotFullTheWriterSleepsUntilTheReaderGivesOneBack) {
  FillBothSlots();
  ClearLog();
  const std::vector<uint8_t> third = Frame(200, 6);
  int32_t result = -1;
  std::thread reader([this] {
    const DWORD start = GetTickCount();
    while (block_->writerSleeping == 0 && GetTickCount() - start < kNoBlockMs) Sleep(1);
    Sleep(100);
    TakeNext();
  });
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, third.data(), 200, &result));
  reader.join();
  EXPECT_EQ(result, NORV_OK);
  EXPECT_EQ(block_->writerFigures.slept, 1u);
  EXPECT_EQ(block_->readerSleeping, 0);
  EXPECT_EQ(StateOf(0), fh::kReady);
  EXPECT_EQ(block_->slotLength[0], 200u);
  EXPECT_EQ(SlotBytes(0, 200), third);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  int waited = -1, total = -1;
  ASSERT_TRUE(ParseWaitLine(lines[1], &waited, &total)) << lines[1];
  EXPECT_GE(waited, 90);
}

// No slot comes free: the wait ends at its bound as a failed wait, nothing
// is written, and the two frames in the slots are answered as lost.
TEST_F(WordsChannel, TheWaitForAFullChannelEndsAtItsBound) {
  ResetSessionState(session());
  FillBothSlots();
  ClearLog();
  const std::vector<uint8_t> third = Frame(64, 9);
  int32_t result = -1;
  const DWORD start = GetTickCount();
  ASSERT_TRUE(EncodeWithin(kSlotWaitBoundMs + 3000, third.data(), 64, &result));
  EXPECT_EQ(result, NORV_FAILED);
  EXPECT_GE(GetTickCount() - start + 20, kSlotWaitBoundMs);
  const std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "ERROR failed to wait for single object, the error: 258");
  EXPECT_EQ(lines[3],
            "ERROR 2 accepted frames were lost: the encoder stream has failed: it took no frame within 5000 ms");
  ResetSessionState(session());
  EXPECT_EQ(block_->writerNext, 2);
  EXPECT_EQ(SlotBytes(0, 64), Frame(64, 1));
}

// The wait the writer sleeps in fails: that frame is refused with the wait's
// error and nothing is written; once the slot comes free the next frame goes.
TEST_F(WordsChannel, AFailedSleepRefusesTheFrameAndWritesNothing) {
  FillBothSlots();
  ClearLog();
  const std::vector<uint8_t> third = Frame(64, 7);
  record().freeEvent = kNeverOpened;
  int32_t result = -1;
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, third.data(), 64, &result));
  record().freeEvent = session().freeEvent.get();
  EXPECT_EQ(result, NORV_FAILED);
  std::vector<std::string> lines = LogLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2], "ERROR failed to wait for single object, the error: 6");
  EXPECT_EQ(block_->writerNext, 2);
  EXPECT_EQ(block_->writerSleeping, 0);
  EXPECT_EQ(SlotBytes(0, 64), Frame(64, 1));

  TakeNext();
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, third.data(), 64, &result));
  EXPECT_EQ(result, NORV_OK);
  EXPECT_EQ(SlotBytes(0, 64), third);
}

TEST_F(WordsChannel, TheWarmUpsWaitEndsOnceTheReaderHasTakenEveryFrame) {
  FillBothSlots();
  EXPECT_EQ(WaitUntilFramesTaken(session(), 50), static_cast<DWORD>(WAIT_TIMEOUT));
  std::thread reader([this] {
    Sleep(50);
    TakeNext();
    Sleep(50);
    TakeNext();
  });
  EXPECT_EQ(WaitUntilFramesTaken(session(), kNoBlockMs), static_cast<DWORD>(WAIT_OBJECT_0));
  reader.join();
  EXPECT_EQ(FramesWaitingInChannel(session()), 0u);
}

// After a stop every slot is the writer's again, whatever it held, and a
// failure the reader reported is forgotten; a slot's count of lendings stays.
TEST_F(WordsChannel, AStoppedGraphsSlotsAreAllGivenBack) {
  FillBothSlots();
  block_->slotWord[1] = fh::Lent(block_->slotWord[1]);
  const LONG lendings = block_->slotWord[1] & ~fh::kStateMask;
  block_->readerFailure = E_FAIL;
  EmptyChannelOfStoppedGraph(session());
  EXPECT_EQ(StateOf(0), fh::kFree);
  EXPECT_EQ(StateOf(1), fh::kFree);
  EXPECT_EQ(block_->slotWord[1] & ~fh::kStateMask, lendings);
  EXPECT_EQ(block_->readerNext, block_->writerNext);
  EXPECT_EQ(block_->readerFailure, 0);
  EXPECT_EQ(FramesWaitingInChannel(session()), 0u);
  const std::vector<uint8_t> frame = Frame(64, 8);
  int32_t result = -1;
  ASSERT_TRUE(EncodeWithin(kNoBlockMs, frame.data(), 64, &result));
  EXPECT_EQ(result, NORV_OK);
}

TEST_F(WordsChannel, TheEndOfTheStreamSetsTheReadyEvent) {
  FillBothSlots();
  ResetEvent(ready_.get());
  ASSERT_EQ(NORVEncode(nullptr, nullptr, nullptr, 0), NORV_OK);
  EXPECT_EQ(record().stopRequested, 1);
  EXPECT_TRUE(Signalled(ready_.get()));
  EXPECT_EQ(StateOf(0), fh::kReady) << "the frames in the slots are still the reader's";
}

// The offer is made only for sections that fit; a larger frame goes by the
// events through a section of its own size. What a push source took in an
// earlier session is cleared.
TEST(FrameSectionPlan, OffersTheWordsWhereTheSlotsFit) {
  Session session;
  EncoderSession& s = session.record;
  struct Row {
    int64_t frameSize;
    uint8_t offered;
    uint64_t bytes;
  };
  const Row rows[] = {
      {4096, fh::kVersion, 3 * 4096},
      {3110400, fh::kVersion, 2 * 3112960 + 4096},
      {300ll * 1024 * 1024, 0, 300ull * 1024 * 1024},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.frameSize);
    s.frameSize = row.frameSize;
    s.handoverTaken = fh::kVersion;
    EXPECT_EQ(PlanFrameSection(s), row.bytes);
    EXPECT_EQ(s.handoverOffered, row.offered);
    EXPECT_EQ(s.handoverSlots, row.offered != 0 ? kChannelSlots : 0u);
    EXPECT_EQ(s.handoverTaken, 0);
  }
}
