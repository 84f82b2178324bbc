// A call on a thread of its own, for calls that may block: the test waits for
// it with a bound, and a call that never returns fails the test instead of
// hanging it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>

#include "common/win_handles.h"

class BackgroundCall {
 public:
  explicit BackgroundCall(std::function<HRESULT()> call);
  // Joins a call that returned; leaves one that did not to its thread.
  ~BackgroundCall();
  BackgroundCall(const BackgroundCall&) = delete;
  BackgroundCall& operator=(const BackgroundCall&) = delete;

  bool ReturnedWithin(DWORD timeoutMs) const;
  // What the call answered, once it returned.
  HRESULT result() const;

  // Shared by the object and the thread.
  struct State;

 private:
  std::shared_ptr<State> state_;
  UniqueHandle thread_;
};
