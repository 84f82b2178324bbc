// Sessions as objects: each owns what it acquires, and several can be held at
// once, each with its record.
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>

#include "api/default_session.h"
#include "api/session.h"
#include "common/win_handles.h"

namespace {

bool IsOpenHandle(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

DWORD WINAPI TryTheLock(void* lock) {
  auto* cs = static_cast<CRITICAL_SECTION*>(lock);
  const BOOL entered = TryEnterCriticalSection(cs);
  if (entered) LeaveCriticalSection(cs);
  return entered ? 1 : 0;
}

// Whether another thread may take the lock now.
bool FreeForAnotherThread(CRITICAL_SECTION* lock) {
  UniqueHandle thread(CreateThread(nullptr, 0, TryTheLock, lock, 0, nullptr));
  if (!thread) return false;
  WaitForSingleObject(thread.get(), INFINITE);
  DWORD code = 0;
  GetExitCodeThread(thread.get(), &code);
  return code == 1;
}

}  // namespace

TEST(Session, EachOfTwoSessionsReleasesOnlyWhatItHoldsAndNullsItsRecordsFields) {
  auto first = std::make_unique<Session>();
  Session second;
  ASSERT_NE(&first->record, &second.record);
  first->frameMapping.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  first->readyEvent.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  second.frameMapping.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  const HANDLE firstSection = first->record.frameMapping;
  const HANDLE firstReady = first->record.readyEvent;
  const HANDLE secondSection = second.record.frameMapping;
  ASSERT_TRUE(IsOpenHandle(firstSection) && IsOpenHandle(firstReady) && IsOpenHandle(secondSection));
  EXPECT_EQ(firstSection, first->frameMapping.get());

  // Each record's queue lock is its own: holding one leaves the other free.
  {
    CriticalSectionLock held(&first->record.queueLock);
    EXPECT_TRUE(FreeForAnotherThread(&second.record.queueLock));
    EXPECT_FALSE(FreeForAnotherThread(&first->record.queueLock));
  }

  first.reset();
  EXPECT_FALSE(IsOpenHandle(firstSection));
  EXPECT_FALSE(IsOpenHandle(firstReady));
  EXPECT_TRUE(IsOpenHandle(secondSection));
  EXPECT_EQ(second.record.frameMapping, secondSection);
}

// The default session works on the process's record, which outlives it: what
// the session held goes, the record's parameter sets stay.
TEST(Session, TheDefaultSessionComesAndGoesOnTheProcesssRecord) {
  ASSERT_EQ(DefaultSession(), nullptr);
  Session& session = StartDefaultSession();
  EXPECT_EQ(DefaultSession(), &session);
  EXPECT_EQ(&session.record, &DefaultRecord());
  EXPECT_EQ(&session.carry, &DefaultCarry());
  session.freeEvent.Reset(CreateEventW(nullptr, TRUE, TRUE, nullptr));
  const HANDLE freeEvent = DefaultRecord().freeEvent;
  const uint8_t sps[] = {0, 0, 0, 1, 0x67, 1};
  ASSERT_TRUE(DefaultRecord().globalSps.Assign(sps, sizeof sps));
  EndDefaultSession();
  EXPECT_EQ(DefaultSession(), nullptr);
  EXPECT_EQ(DefaultRecord().freeEvent, nullptr);
  EXPECT_FALSE(IsOpenHandle(freeEvent));
  EXPECT_EQ(DefaultRecord().globalSps.size(), sizeof sps);
  DefaultRecord().globalSps.Clear();
}
