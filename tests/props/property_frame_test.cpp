// The real property frame of Wine, shown for the registered encoder filter
// and driven by the worker; what reaches the filter is read back through the
// filter's own settings interface.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <thread>

#include "props/property_dialog.h"
#include "tests/props/props_test_support.h"
#include "tests/support/log_file.h"

namespace {

class RealFrame : public PropertyAutomationTest {};

// The check boxes the settings tick: 1098 and 1107, as the filter's bits.
constexpr uint32_t kTickedOptions = (1u << (1098 - 1098)) | (1u << (1107 - 1098));
// The filter's key-frame interval when the combo box shows its default.
constexpr int32_t kDefaultIdrPeriod = 30;

struct SettingsCase {
  const char* name;
  int32_t w, h, gop, bFrames, bitRate, tolerance;
  // What the frame should show and the filter then hold.
  int gopChoice, idrPeriod, aspectClass, ratePosition, tolerancePosition;
  int32_t bitRateHeld, toleranceHeld;
  bool bFramesListed;  // false: the combo box has no such entry
};

// The rate a slider position stands for on the filter's page: (8p + 128) kbit/s.
constexpr int32_t RateOf(int position) { return (8 * position + 128) * 1000; }

const SettingsCase kCases[] = {
    {"1080p, GOP 12, 8 Mbit/s", 1920, 1080, 12, 2, 8000000, 1000000, 1, 12, 3, 984, 109, RateOf(984), RateOf(109),
     true},
    {"640x480, GOP 60, lowest positions", 640, 480, 60, 0, 136000, 121000, 4, 60, 2, 1, 0, 136000, 128000, true},
    {"square, unlisted GOP, rates below the scale", 720, 720, 25, 16, 120000, 999, 0, kDefaultIdrPeriod, 1, -1, -16,
     120000, 0, true},
    {"aspect 1.5, GOP 15, B-frames beyond the list", 1440, 960, 15, 17, 1000000, 0, 2, 15, 0, 109, -16, 1000000, 0,
     false},
};

// All lines come from one worker, not the opening's thread, which has ended.
testing::AssertionResult WorkerEnded(const WorkerThreads& workers, const std::vector<SetItemLine>& lines) {
  if (lines.empty()) return testing::AssertionFailure() << "nothing was driven";
  for (const SetItemLine& l : lines) {
    if (l.thread != lines[0].thread) return testing::AssertionFailure() << "lines from two threads";
  }
  if (lines[0].thread == GetCurrentThreadId()) return testing::AssertionFailure() << "driven by the opening thread";
  if (!workers.Ended(lines[0].thread, 0)) {
    return testing::AssertionFailure() << "no worker of this opening, or one still running, logged them";
  }
  return testing::AssertionSuccess();
}

}  // namespace

TEST_F(RealFrame, AutomaticModeDrivesEveryControlClosesTheFrameAndTheFilterHoldsTheSettings) {
  for (const SettingsCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EncoderParams params = DefaultTestParams();
    params.w = c.w;
    params.h = c.h;
    params.gop_size = c.gop;
    params.max_b_frames = c.bFrames;
    params.bit_rate = c.bitRate;
    params.bit_rate_tolerance = c.tolerance;
    PrepareSession(params, 0);
    ClearLog();
    UseEncoderFilter();
    const SoftEncoderSettings before = FilterSettings();

    const double start = NowMs();
    {
      FrameWatchdog watchdog;
      ASSERT_TRUE(ApplyEncoderProperties(session()));
      EXPECT_FALSE(watchdog.fired());
    }
    const double took = NowMs() - start;
    std::printf("[ measure  ] %s: frame shown, driven and closed in %.1f ms\n", c.name, took);
    RecordProperty(std::string("frame_ms ") + c.name, static_cast<int>(took));

    const std::vector<SetItemLine> lines = SetItemLines();
    EXPECT_EQ(ItemValues(lines),
              ExpectedItemValues(c.gopChoice, c.bFrames, c.aspectClass, c.ratePosition, c.tolerancePosition, false));
    // A combo box answers the index it selected, or CB_ERR without that entry.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0].result, 11);
    EXPECT_EQ(lines[1].result, c.gopChoice);
    EXPECT_EQ(lines[2].result, c.bFramesListed ? c.bFrames : CB_ERR);
    EXPECT_EQ(lines[4].result, c.aspectClass);

    EXPECT_EQ(FindFrameOfThisProcess(), nullptr) << "the OK click closes the frame";
    EXPECT_EQ(CountDialogsOfThisProcess(), 0);

    const SoftEncoderSettings s = FilterSettings();
    EXPECT_EQ(s.usage, 11);
    EXPECT_EQ(s.gopChoice, c.gopChoice);
    EXPECT_EQ(s.idrPeriod, c.idrPeriod);
    EXPECT_EQ(s.bFrames, c.bFramesListed ? c.bFrames : before.bFrames);
    EXPECT_EQ(s.rateControl, 0);
    EXPECT_EQ(s.aspectClass, c.aspectClass);
    EXPECT_EQ(s.quality, 0);
    EXPECT_EQ(s.bitRate, c.bitRateHeld);
    EXPECT_EQ(s.bitRateTolerance, c.toleranceHeld);
    EXPECT_EQ(s.options, kTickedOptions);
    // Both Apply clicks reach the filter; under Wine the OK click applies once more.
    EXPECT_EQ(FilterCounters().settingsWrites, 3u);
    EXPECT_TRUE(WorkerEnded(workers_, lines));
  }
}

TEST_F(RealFrame, ManualModeAppliesTwiceAndLeavesTheFrameOpenUntilItIsClosed) {
  PrepareSession(DefaultTestParams(), 1);
  UseEncoderFilter();

  // The user's part, from another thread: wait until the worker is done with
  // the frame, look at it for a while, then press Cancel.
  struct Observed {
    bool linesComplete = false;
    bool openAfterPause = false;
    SoftEncoderSettings whileOpen{};
    SoftEncoderCounters countersWhileOpen{};
    double drivenAt = 0, closedAt = 0;
  } seen;
  const double start = NowMs();
  std::thread user([&] {
    const DWORD deadline = GetTickCount() + 10000;
    while (GetTickCount() < deadline && SetItemLines().size() < 18) Sleep(2);
    seen.drivenAt = NowMs();
    seen.linesComplete = SetItemLines().size() == 18;
    Sleep(300);
    HWND frame = FindFrameOfThisProcess();
    seen.openAfterPause = frame != nullptr && IsWindowVisible(frame);
    seen.whileOpen = FilterSettings();
    seen.countersWhileOpen = FilterCounters();
    // Close it whatever was seen, so that the opening can go on.
    while (frame == nullptr && GetTickCount() < deadline) {
      Sleep(10);
      frame = FindFrameOfThisProcess();
    }
    seen.closedAt = NowMs();
    SendMessageW(GetDlgItem(frame, IDCANCEL), BM_CLICK, 0, 0);
  });
  FrameWatchdog watchdog(25000);
  const bool applied = ApplyEncoderProperties(session());
  const double returnedAt = NowMs();
  user.join();
  EXPECT_FALSE(watchdog.fired());

  EXPECT_TRUE(applied);
  EXPECT_TRUE(seen.linesComplete);
  EXPECT_TRUE(seen.openAfterPause) << "manual mode leaves the frame to the user";
  EXPECT_GE(returnedAt, seen.closedAt) << "the opening waits for the frame to close";
  std::printf("[ measure  ] manual mode: 18 controls driven %.1f ms after the frame was asked for\n",
              seen.drivenAt - start);

  EXPECT_EQ(ItemValues(SetItemLines()), ExpectedItemValues(1, 2, 3, 984, 109, true));
  EXPECT_EQ(seen.countersWhileOpen.settingsWrites, 2u) << "two Apply clicks";
  EXPECT_EQ(seen.whileOpen.gopChoice, 1);
  EXPECT_EQ(seen.whileOpen.idrPeriod, 12);
  EXPECT_EQ(seen.whileOpen.bitRate, RateOf(984));
  EXPECT_EQ(seen.whileOpen.options, kTickedOptions);
  // Cancel keeps what Apply already gave the filter.
  EXPECT_EQ(FilterSettings().gopChoice, 1);
  EXPECT_EQ(FilterCounters().settingsWrites, 2u);
  EXPECT_EQ(FindFrameOfThisProcess(), nullptr);
  EXPECT_TRUE(WorkerEnded(workers_, SetItemLines()));
}
