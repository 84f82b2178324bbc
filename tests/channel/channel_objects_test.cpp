#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>

#include "api/session.h"
#include "channel/frame_channel.h"
#include "channel/wait_clock.h"
#include "common/win_handles.h"
#include "pellmark.h"
#include "tests/channel/channel_test_support.h"

TEST(ChannelNames, FitTheSixteenUnitFieldOrAreRefused) {
  struct Row {
    uint32_t processId;
    const wchar_t* format;
    const wchar_t* expected;  // null: refused
  };
  // Seven digits, the eight units of a suffix such as "_w_event" and the terminator fill sixteen
  // units exactly; eight digits would need seventeen. 0x80000000 prints as -2147483648, eleven
  // characters, and is refused as well.
  const Row rows[] = {
      {0, kMappingNameFormat, L"0_process"},
      {1234567, kReadyEventNameFormat, L"1234567_r_event"},
      {9999999, kFreeEventNameFormat, L"9999999_w_event"},
      {12345678, kMappingNameFormat, nullptr},
      {12345678, kReadyEventNameFormat, nullptr},
      {0xFFFFFFFFu, kMappingNameFormat, L"-1_process"},  // printed signed
      {0x80000000u, kFreeEventNameFormat, nullptr},
  };
  for (const Row& row : rows) {
    // One unit more than the field: it holds a mark that shows a write past the end.
    wchar_t field[kSessionNameLength + 1];
    std::wmemset(field, L'#', kSessionNameLength + 1);
    // The cast passes the first kSessionNameLength units as an array of the length the formatter
    // takes.
    bool fitted = FormatChannelName(reinterpret_cast<wchar_t(&)[kSessionNameLength]>(field), row.format, row.processId);
    EXPECT_EQ(field[kSessionNameLength], L'#') << "wrote past the field for " << row.processId;
    if (row.expected != nullptr) {
      EXPECT_TRUE(fitted) << row.processId;
      // The buffer held nothing but marks, so an equal string means that the terminator was
      // written too.
      EXPECT_STREQ(field, row.expected);
    } else {
      EXPECT_FALSE(fitted) << row.processId;
      EXPECT_EQ(std::wstring(field, kSessionNameLength), std::wstring(kSessionNameLength, L'#')) << "field changed";
    }
  }
}

namespace {

// A session with a record of its own.
class ChannelEvents : public testing::Test {
 protected:
  void SetUp() override {
    SetLogfile("norv.log");
    SetLogLevel(kLogDebug);
    ClearLog();
    EncoderSession& s = session_.record;
    s.processId = GetCurrentProcessId();
    readyName_ = std::to_wstring(static_cast<int>(s.processId)) + L"_r_event";
    freeName_ = std::to_wstring(static_cast<int>(s.processId)) + L"_w_event";
  }
  Session session_;
  std::wstring readyName_, freeName_;
};

bool Inheritable(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) && (flags & HANDLE_FLAG_INHERIT) != 0;
}

}  // namespace

TEST_F(ChannelEvents, AreNamedManualResetInheritableAndStartWithTheSlotFree) {
  EncoderSession& s = session_.record;
  ASSERT_TRUE(CreateChannelEvents(session_));
  EXPECT_EQ(s.readyEvent, session_.readyEvent.get());
  EXPECT_EQ(s.freeEvent, session_.freeEvent.get());
  EXPECT_TRUE(LogLines().empty());
  EXPECT_EQ(std::wstring(s.readyEventName), readyName_);
  EXPECT_EQ(std::wstring(s.freeEventName), freeName_);
  ASSERT_NE(s.readyEvent, nullptr);
  ASSERT_NE(s.freeEvent, nullptr);
  EXPECT_FALSE(Signalled(s.readyEvent));
  EXPECT_TRUE(Signalled(s.freeEvent));
  EXPECT_TRUE(Signalled(s.freeEvent)) << "a wait must not reset it";
  EXPECT_TRUE(Inheritable(s.readyEvent));
  EXPECT_TRUE(Inheritable(s.freeEvent));

  // The reader may open them by name: the same objects.
  UniqueHandle byName(OpenEventW(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, readyName_.c_str()));
  ASSERT_TRUE(byName);
  SetEvent(byName.get());
  EXPECT_TRUE(Signalled(s.readyEvent));
  EXPECT_TRUE(Signalled(s.readyEvent));
}

TEST_F(ChannelEvents, AProcessIdTooLongForTheNamesCreatesNothing) {
  EncoderSession& s = session_.record;
  s.processId = 12345678;
  EXPECT_FALSE(CreateChannelEvents(session_));
  EXPECT_EQ(LogLines(), std::vector<std::string>{"ERROR NORVInit failed: the channel events cannot be created, the "
                                                 "system error: 111"});
  EXPECT_EQ(s.readyEvent, nullptr);
  EXPECT_EQ(s.freeEvent, nullptr);
  EXPECT_EQ(s.readyEventName[0], L'\0');
  EXPECT_EQ(s.freeEventName[0], L'\0');
  // Neither whole nor cut short.
  for (const wchar_t* name : {L"12345678_r_event", L"12345678_r_even", L"12345678_w_even"}) {
    UniqueHandle none(OpenEventW(SYNCHRONIZE, FALSE, name));
    EXPECT_FALSE(none);
  }
}

// A name held by another kind of object makes that creation fail; one held
// by an event is someone else's.
TEST_F(ChannelEvents, AFailedCreationLogsTheSystemCodeAndKeepsWhatWasStored) {
  EncoderSession& s = session_.record;
  const std::string invalidHandle = "ERROR NORVInit failed: the channel events cannot be created, the system error: 6";
  {
    UniqueHandle squatter(CreateMutexW(nullptr, FALSE, readyName_.c_str()));
    ASSERT_TRUE(squatter);
    EXPECT_FALSE(CreateChannelEvents(session_));
    EXPECT_EQ(LogLines(), std::vector<std::string>{invalidHandle});
    EXPECT_EQ(s.readyEvent, nullptr);
    EXPECT_EQ(s.freeEvent, nullptr);
  }
  {
    ClearLog();
    UniqueHandle squatter(CreateEventW(nullptr, TRUE, FALSE, readyName_.c_str()));
    ASSERT_TRUE(squatter);
    EXPECT_FALSE(CreateChannelEvents(session_));
    EXPECT_EQ(LogLines(), std::vector<std::string>{
                              "ERROR NORVInit failed: a channel event exists already, held by another handle"});
    EXPECT_EQ(s.readyEvent, nullptr);
  }
  {
    ClearLog();
    UniqueHandle squatter(CreateMutexW(nullptr, FALSE, freeName_.c_str()));
    ASSERT_TRUE(squatter);
    EXPECT_FALSE(CreateChannelEvents(session_));
    EXPECT_EQ(LogLines(), std::vector<std::string>{invalidHandle});
    ASSERT_NE(s.readyEvent, nullptr) << "the ready event stays stored and open";
    EXPECT_FALSE(Signalled(s.readyEvent));
    EXPECT_EQ(s.freeEvent, nullptr);
  }
}

TEST(WaitClock, CountsWholeMillisecondsAcrossSecondsDaysAndMonths) {
  auto at = [](WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second, WORD ms) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
  };
  struct Row {
    SYSTEMTIME before, after;
    int32_t expected;
  };
  // From 0.900 s to 1.100 s is 200 ms. The leap day row adds 1 ms to midnight and 1000 ms after
  // it. A clock set back by a second gives 0, not -1000.
  const Row rows[] = {
      {at(2024, 5, 6, 12, 0, 0, 900), at(2024, 5, 6, 12, 0, 1, 100), 200},
      {at(2024, 5, 6, 12, 0, 0, 900), at(2024, 5, 6, 12, 0, 0, 900), 0},
      {at(2024, 5, 6, 23, 59, 59, 950), at(2024, 5, 7, 0, 0, 0, 50), 100},
      {at(2024, 2, 29, 23, 59, 59, 999), at(2024, 3, 1, 0, 0, 1, 0), 1001},
      {at(2024, 5, 6, 12, 0, 1, 0), at(2024, 5, 6, 12, 0, 0, 0), 0},  // clock set back
  };
  for (const Row& row : rows) EXPECT_EQ(ElapsedMilliseconds(row.before, row.after), row.expected);
}
