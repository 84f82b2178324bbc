// Bounds a call that shows the property frame: if the scope is not left in
// time, it says what it sees (a frame of this process or none, and its
// shape), presses Cancel on the frame so that the call can return, and ends
// the process if even that does not help. A stuck frame then fails the test
// with a reason instead of hanging it.
#pragma once

#include <windows.h>

#include <atomic>
#include <thread>

#include "common/win_handles.h"

class FrameWatchdog {
 public:
  explicit FrameWatchdog(DWORD ms = 15000);
  ~FrameWatchdog();
  FrameWatchdog(const FrameWatchdog&) = delete;
  FrameWatchdog& operator=(const FrameWatchdog&) = delete;

  // True once it had to step in.
  bool fired() const { return fired_.load(); }

 private:
  UniqueHandle done_;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

// A top-level "#32770" of this process whose child id 0 has a child id 0.
HWND FindFrameOfThisProcess();
// Any top-level "#32770" window of this process, whatever its children.
HWND FindDialogOfThisProcess();
