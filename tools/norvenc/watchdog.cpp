#include "tools/norvenc/watchdog.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/norvenc/exit_codes.h"

Watchdog::Watchdog(int seconds) : limit_(seconds) {
  if (seconds > 0) thread_ = std::thread([this] { Watch(); });
}

Watchdog::~Watchdog() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the lock, so Watch cannot miss it between its test and its wait.
    quit_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void Watchdog::Arm(const char* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the pointer is kept, so the name must stay valid until Disarm.
  call_ = name;
  since_ = Clock::now();
}

void Watchdog::Disarm() {
  std::lock_guard<std::mutex> lock(mutex_);
  call_ = nullptr;
}

void Watchdog::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!quit_) {
    wake_.wait_for(lock, std::chrono::milliseconds(250));
    if (quit_ || call_ == nullptr || Clock::now() - since_ < limit_) continue;
    std::fprintf(stderr,
                 "\nnorvenc: %s has not returned for %lld s: the encoding pipeline is stuck%s. "
                 "See norv.log (LOG_LEVEL=VERBOSE in norv.cfg logs more); --timeout 0 waits for ever.\n",
                 call_, static_cast<long long>(limit_.count()),
                 std::strcmp(call_, "NORVInit") == 0 || std::strcmp(call_, kSecondOpenName) == 0
                     ? ", or the encoder's property frame waits to be closed (MANUAL=TRUE in norv.cfg)"
                     : "");
    // What was written so far stays usable; the stuck thread cannot be
    // unwound, so the process ends here.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), kExitStalled);
  }
}
