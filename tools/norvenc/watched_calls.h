// How norvenc calls the library, whichever interface it drives: each call
// under the watchdog, with the log's end remembered before it so that a
// failure quotes only the lines its own call wrote.
#pragma once

#include <string>
#include <vector>

#include "tools/norvenc/log_watch.h"
#include "tools/norvenc/watchdog.h"

class WatchedCalls {
 public:
  explicit WatchedCalls(Watchdog& watchdog) : watchdog_(watchdog) {}

  // name is what the watchdog says when the call does not return.
  template <typename LibraryCall>
  auto Watched(const char* name, LibraryCall call) {
    log_.Mark();
    Watchdog::Call watch(watchdog_, name);
    return call();
  }
  // The ERROR lines the library wrote during the last watched call.
  std::vector<std::string> ErrorsSinceMark() const { return log_.ErrorsSinceMark(); }
  // The same as "; norv.log says: ..." for a message.
  std::string LoggedErrors() const { return QuotedErrors(log_.ErrorsSinceMark()); }

 private:
  Watchdog& watchdog_;
  LogWatch log_{L"norv.log"};
};
