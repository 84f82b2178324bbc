// A call into the driver's filter that may never return, run on a helper
// thread while the tool's main thread waits, pumping its messages, for at
// most a bound. What the call uses must outlive it: after a call that did
// not return, the caller leaves those objects alone and the process ends
// without waiting for the thread.
#pragma once

#include <functional>

namespace norvdiag {

// True when call returned within seconds. The helper thread is in the
// multithreaded apartment, or, with singleThreaded, in an apartment of its
// own that runs its messages (the property frame's modal loop needs one).
bool ReturnsWithin(int seconds, std::function<void()> call, bool singleThreaded = false);

}  // namespace norvdiag
