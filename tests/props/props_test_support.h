// What the property automation's Windows tests share: a session with a
// record of its own whose fields the worker reads, set the way session
// opening sets them; the encoder filter in its graph; each test's own log
// file; the "set item" lines read back; and the real property frame found
// among this process's windows.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "norvane.h"
#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "tests/props/frame_watchdog.h"
#include "tests/support/encoder_params.h"

#include "api/session.h"

struct SetItemLine {
  int item;
  int value;
  int result;
  DWORD thread;  // that logged it
};

// Records every property worker started while it lives, keeping a handle to
// each (through the program's import of CreateThread), so that whether a
// worker has ended is known for sure rather than guessed from its id.
class WorkerThreads {
 public:
  WorkerThreads();
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  bool patched() const;
  size_t started() const;
  // The recorded worker with this id ended, waiting up to ms for it; false for
  // an id that no recorded worker had.
  bool Ended(DWORD threadId, DWORD ms) const;
};

class PropertyAutomationTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // DeriveSessionValues and processId, as session opening does before graph
  // assembly; MANUAL as norv.cfg would set it.
  void PrepareSession(const EncoderParams& params, int32_t manual);
  // The registered encoder filter (the software one stands in for the
  // driver's), created the way graph assembly creates it, in the session's graph.
  void UseEncoderFilter();
  // Any filter of the test's making as the session's encoder filter.
  void UseFilter(IBaseFilter* filter);

  Session& session() const { return *session_; }

  // The "set item" lines of this test's log, in order.
  std::vector<SetItemLine> SetItemLines() const;
  // Every line of this test's log.
  size_t LogLineCount() const;
  void ClearLog() const;

  SoftEncoderSettings FilterSettings() const;
  SoftEncoderCounters FilterCounters() const;

  ComPtr<IBaseFilter> filter_;
  WorkerThreads workers_;
  std::unique_ptr<Session> session_;
};

using ItemValue = std::pair<int, int>;
// The items and values that one driven frame logs, in order: all 19 in
// automatic mode, the first 18 in manual mode.
std::vector<ItemValue> ExpectedItemValues(int gopChoice, int bFrames, int aspectClass, int ratePosition,
                                          int tolerancePosition, bool manual);
std::vector<ItemValue> ItemValues(const std::vector<SetItemLine>& lines);

// Any top-level "#32770" window of this process.
int CountDialogsOfThisProcess();

// Polls until the count of this process's threads is at most expected, for
// up to ms; answers the last count.
int WaitForThreadCount(int expected, DWORD ms);

// Milliseconds since an arbitrary start, with sub-millisecond resolution.
double NowMs();
