#include "api/host_session.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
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
    const uintptr_t id = reinterpret_cast<uintptr_t>(handle);
    auto it = std::find_if(open_.begin(), open_.end(), [id](const Held& h) { return h.id == id; });
    return it != open_.end() ? it->session : nullptr;
  }
  NorvSession* Keep(std::unique_ptr<HostSession> session) {
    CriticalSectionLock hold(&lock_);
    open_.push_back(Held{++handed_, session.get()});
    session.release();
    return reinterpret_cast<NorvSession*>(open_.back().id);
  }
  void Release(HostSession* session) {
    {
      CriticalSectionLock hold(&lock_);
      open_.erase(std::remove_if(open_.begin(), open_.end(), [session](const Held& h) { return h.session == session; }),
                  open_.end());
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
  // A handle is a number given once, never the object's address: a closed
  // session's handle cannot name a later session made where it lay.
  struct Held {
    uintptr_t id;
    HostSession* session;
  };
  std::vector<Held> open_;
  uintptr_t handed_ = 0;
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
