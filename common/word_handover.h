// Handing something over between two threads (or processes) through a word
// in shared memory instead of an event: under Wine every event call is a
// round trip to the wineserver (30-90 µs inside a busy pipeline), a look at a
// word a fraction of a microsecond. The waiting side watches the word for a
// bounded time, then says in a flag of its own that it sleeps and waits on
// an event; the other side, once it has changed the word, sets the event
// only when the flag says so. The flag is set before the last look at the
// word, and read by the other side after its change, each with a locked
// operation in between, so one of the two always sees the other.
#pragma once

#include <windows.h>

#include <cstdint>

namespace word_handover {

inline int64_t TicksNow() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

inline int64_t TicksPerSecond() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return frequency;
}

inline double TicksToUs(int64_t ticks) {
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(TicksPerSecond());
}

// Watches done() for up to `us` microseconds (once at least); true once it
// holds. The time watched is added to *spentTicks when given.
template <typename Done>
bool SpinUntil(Done done, uint32_t us, int64_t* spentTicks = nullptr) {
  const int64_t start = TicksNow();
  const int64_t span = TicksPerSecond() * us / 1000000;
  bool held = false;
  for (;;) {
    if (done()) {
      held = true;
      break;
    }
    if (TicksNow() - start >= span) break;
    YieldProcessor();
  }
  if (spentTicks != nullptr) *spentTicks += TicksNow() - start;
  return held;
}

// How long a side watches before it sleeps, learnt from the waits it had: a
// wait that ended within the ceiling, watched through or slept, raises the
// budget to twice its length (a wake-up through an event costs more than
// watching that long); a wait that outlasted the ceiling halves it, so that a
// side waiting for a slow peer (an encoder that takes milliseconds a frame)
// soon sleeps at once and spends no processor time watching.
class SpinBudget {
 public:
  explicit SpinBudget(uint32_t ceilingUs) : ceilingUs_(ceilingUs), us_(ceilingUs) {}

  uint32_t us() const { return us_; }

  void Learn(int64_t waitedTicks) {
    const double waited = TicksToUs(waitedTicks);
    if (waited > ceilingUs_) {
      us_ /= 2;
      return;
    }
    const double twice = 2 * waited + 1;
    const uint32_t wanted = twice >= ceilingUs_ ? ceilingUs_ : static_cast<uint32_t>(twice);
    if (wanted > us_) us_ = wanted;
  }

 private:
  uint32_t ceilingUs_;
  uint32_t us_;
};

// How one wait went, for the side's figures.
struct Waited {
  DWORD answer;       // WAIT_OBJECT_0 once the condition held, else the sleep's answer
  bool slept;         // it slept on the event at least once
  int64_t spinTicks;  // performance-counter ticks spent watching
};

// The side that waits: watches done() for the budget's time, then, until it
// holds, resets `event`, says it sleeps in *sleeping, looks once more and
// calls sleep(), which waits on the event and answers WAIT_OBJECT_0 when woken
// (done() is then looked at again); any other answer ends the wait with it.
// The budget learns from the whole wait.
template <typename Done, typename Sleep>
Waited Await(Done done, SpinBudget& budget, volatile LONG* sleeping, HANDLE event, Sleep sleep) {
  const int64_t start = TicksNow();
  Waited waited{WAIT_OBJECT_0, false, 0};
  if (SpinUntil(done, budget.us(), &waited.spinTicks)) {
    budget.Learn(TicksNow() - start);
    return waited;
  }
  waited.slept = true;
  for (;;) {
    // Reset first: a set that comes after it is one meant for this sleep.
    ResetEvent(event);
    InterlockedExchange(sleeping, 1);
    if (done()) break;
    waited.answer = sleep();
    if (waited.answer != WAIT_OBJECT_0 || done()) break;
  }
  InterlockedExchange(sleeping, 0);
  budget.Learn(TicksNow() - start);
  return waited;
}

// The other side, after a locked operation that changed what the sleeper
// waits for: sets `event` when the sleeper said it sleeps. True when it did.
inline bool WakeIfSleeping(volatile LONG* sleeping, HANDLE event) {
  if (*sleeping == 0 || InterlockedExchange(sleeping, 0) == 0) return false;
  SetEvent(event);
  return true;
}

}  // namespace word_handover
