#include "api/default_session.h"

#include <new>

namespace {

// The default session in place, without an allocation that could fail. A
// host that unloads the library with a session open leaves it as it is: its
// graph cannot be released under the loader's lock.
class DefaultSessionOwner {
 public:
  DefaultSessionOwner() {}
  ~DefaultSessionOwner() {}
  DefaultSessionOwner(const DefaultSessionOwner&) = delete;
  DefaultSessionOwner& operator=(const DefaultSessionOwner&) = delete;

  Session* get() const { return held_; }
  Session& Start(OwnedRecord& home) {
    held_ = new (&session_) Session(home.locked.record, home.carry);
    return *held_;
  }
  void End() {
    if (held_ == nullptr) return;
    Session* ending = held_;
    held_ = nullptr;
    ending->~Session();
  }

 private:
  union {
    Session session_;
  };
  Session* held_ = nullptr;
};

// Made at load, with its queue lock, and gone at unload.
OwnedRecord defaultRecord;
DefaultSessionOwner defaultSession;

}  // namespace

EncoderSession& DefaultRecord() { return defaultRecord.locked.record; }

SessionCarry& DefaultCarry() { return defaultRecord.carry; }

Session* DefaultSession() { return defaultSession.get(); }

Session& StartDefaultSession() { return defaultSession.Start(defaultRecord); }

void EndDefaultSession() { defaultSession.End(); }
