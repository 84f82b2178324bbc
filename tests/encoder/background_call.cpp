/*
 * Runs a function on its own thread and publishes its answer through a manual-reset event. Object
 * and thread share one reference-counted state, so either may go first.
 */
#include "tests/encoder/background_call.h"

#include <atomic>

struct BackgroundCall::State {
  std::function<HRESULT()> call;
  std::atomic<HRESULT> result{E_PENDING};
  UniqueHandle done{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

DWORD WINAPI RunCall(void* parameter) {
  // The thread holds the state, so a call left behind outlives the test's object.
  auto* held = static_cast<std::shared_ptr<BackgroundCall::State>*>(parameter);
  std::shared_ptr<BackgroundCall::State> state = std::move(*held);
  delete held;
  state->result = state->call();
  // Signalled after the result is stored, so whoever sees the event reads the final answer instead
  // of E_PENDING.
  SetEvent(state->done.get());
  return 0;
}

}  // namespace

BackgroundCall::BackgroundCall(std::function<HRESULT()> call) : state_(std::make_shared<State>()) {
  state_->call = std::move(call);
  auto* held = new std::shared_ptr<State>(state_);
  thread_.Reset(CreateThread(nullptr, 0, RunCall, held, 0, nullptr));
  if (!thread_) {
    // No thread took over the holder, so it is freed here and the creation error becomes the
    // result.
    delete held;
    state_->result = HRESULT_FROM_WIN32(GetLastError());
    SetEvent(state_->done.get());
  }
}

BackgroundCall::~BackgroundCall() {
  if (thread_ && ReturnedWithin(0)) WaitForSingleObject(thread_.get(), INFINITE);
}

bool BackgroundCall::ReturnedWithin(DWORD timeoutMs) const {
  return WaitForSingleObject(state_->done.get(), timeoutMs) == WAIT_OBJECT_0;
}

HRESULT BackgroundCall::result() const { return state_->result.load(); }
