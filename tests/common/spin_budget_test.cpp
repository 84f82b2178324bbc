#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>

#include "common/win_handles.h"
#include "common/word_handover.h"

namespace {

using word_handover::SpinBudget;

int64_t UsToTicks(double us) { return static_cast<int64_t>(us * word_handover::TicksPerSecond() / 1e6); }

}  // namespace

// Waits within the ceiling raise the budget to twice their length and never
// lower it; waits beyond it halve it, down to no watching at all, and one
// short wait brings it back.
TEST(SpinBudget, FollowsTheWaitsItHad) {
  SpinBudget budget(200);
  EXPECT_EQ(budget.us(), 200u);
  budget.Learn(UsToTicks(10));
  EXPECT_EQ(budget.us(), 200u) << "a short wait seen while watching lowers nothing";
  for (uint32_t expected : {100u, 50u, 25u, 12u, 6u, 3u, 1u, 0u, 0u}) {
    budget.Learn(UsToTicks(5000));
    EXPECT_EQ(budget.us(), expected);
  }
  budget.Learn(UsToTicks(40));
  EXPECT_GE(budget.us(), 80u);
  EXPECT_LE(budget.us(), 82u);
  budget.Learn(UsToTicks(150));
  EXPECT_EQ(budget.us(), 200u) << "capped at the ceiling";
}

// Two threads hand a token back and forth through a word, each sleeping at
// once (no budget) so that every handover goes through the flag and the
// event: no wake-up is ever lost, which a watchdog would see as a hang.
TEST(WordHandover, AWakeUpIsNeverLostBetweenTwoSidesThatSleep) {
  constexpr LONG kRounds = 20000;
  volatile LONG turn = 0;  // even: the first side's, odd: the second's
  volatile LONG sleeping[2] = {0, 0};
  UniqueHandle events[2] = {UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
                            UniqueHandle(CreateEventW(nullptr, TRUE, FALSE, nullptr))};
  std::atomic<int> slept{0}, failed{0};
  auto side = [&](int me) {
    SpinBudget budget(0);
    for (LONG round = me; round < kRounds; round += 2) {
      const word_handover::Waited waited =
          word_handover::Await([&] { return turn == round; }, budget, &sleeping[me], events[me].get(),
                               [&] { return WaitForSingleObject(events[me].get(), 10000); });
      if (waited.answer != WAIT_OBJECT_0) {
        ++failed;
        return;
      }
      slept += waited.slept ? 1 : 0;
      InterlockedExchange(&turn, round + 1);
      word_handover::WakeIfSleeping(&sleeping[1 - me], events[1 - me].get());
    }
  };
  std::thread first(side, 0), second(side, 1);
  first.join();
  second.join();
  EXPECT_EQ(failed.load(), 0) << "a side slept 10 s: its wake-up was lost";
  EXPECT_EQ(turn, kRounds);
  EXPECT_GT(slept.load(), kRounds / 2) << "the handovers went through the events";
}

// A side that watches long enough never sleeps while the other answers
// within its budget, and sets no event.
TEST(WordHandover, ASideThatAnswersWithinTheBudgetIsWatchedNotSleptOn) {
  volatile LONG word = 0;
  volatile LONG sleeping = 0;
  UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  SpinBudget budget(1000000);
  std::thread other([&] {
    Sleep(20);
    InterlockedExchange(&word, 1);
    EXPECT_FALSE(word_handover::WakeIfSleeping(&sleeping, event.get()));
  });
  const word_handover::Waited waited =
      word_handover::Await([&] { return word == 1; }, budget, &sleeping, event.get(), [] { return WAIT_FAILED; });
  other.join();
  EXPECT_EQ(waited.answer, static_cast<DWORD>(WAIT_OBJECT_0));
  EXPECT_FALSE(waited.slept);
  EXPECT_GT(waited.spinTicks, 0);
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}
