#include "api/host_session.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "common/win_handles.h"

namespace {

// The sessions of the second interface the process holds, and the turn of
// their openings and closes: made at load, gone at unload. A session still
// open at unload is left as it is, as the default session is: its graph
// cannot be released under the loader's lock.
class HostSessionList {
 public:
  HostSessionList() {
    InitializeCriticalSection(&lock_);
    InitializeCriticalSection(&turn_);
  }
  ~HostSessionList() {
    DeleteCriticalSection(&turn_);
    DeleteCriticalSection(&lock_);
  }
  HostSessionList(const HostSessionList&) = delete;
  HostSessionList& operator=(const HostSessionList&) = delete;

  HostSession* Find(NorvSession* handle) {
    CriticalSectionLock hold(&lock_);
    auto it = std::find(open_.begin(), open_.end(), reinterpret_cast<HostSession*>(handle));
    return it != open_.end() ? *it : nullptr;
  }
  NorvSession* Keep(std::unique_ptr<HostSession> session) {
    CriticalSectionLock hold(&lock_);
    open_.push_back(session.get());
    return reinterpret_cast<NorvSession*>(session.release());
  }
  void Release(HostSession* session) {
    {
      CriticalSectionLock hold(&lock_);
      open_.erase(std::remove(open_.begin(), open_.end(), session), open_.end());
    }
    delete session;
  }
  int NextNumber() {
    CriticalSectionLock hold(&lock_);
    return ++numbered_;
  }
  CRITICAL_SECTION* turn() { return &turn_; }

 private:
  CRITICAL_SECTION lock_;
  CRITICAL_SECTION turn_;
  std::vector<HostSession*> open_;
  int numbered_ = 0;
};

HostSessionList hostSessions;

}  // namespace

HostSession::HostSession(int number, int64_t frameDuration)
    : session(number), units(frameDuration), frameDuration(frameDuration) {
  session.namedChannel = false;
  session.com.own = true;
}

HostSession* FindHostSession(NorvSession* handle) { return handle != nullptr ? hostSessions.Find(handle) : nullptr; }

NorvSession* KeepHostSession(std::unique_ptr<HostSession> session) { return hostSessions.Keep(std::move(session)); }

void ReleaseHostSession(HostSession* session) { hostSessions.Release(session); }

int NextHostSessionNumber() { return hostSessions.NextNumber(); }

HostSessionTurn::HostSessionTurn() { EnterCriticalSection(hostSessions.turn()); }

HostSessionTurn::~HostSessionTurn() { LeaveCriticalSection(hostSessions.turn()); }
