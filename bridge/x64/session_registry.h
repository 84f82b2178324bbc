// The second interface's sessions of this process by their handles. A handle
// is a number handed out once, never an address: a closed session's handle
// stays unknown whatever is opened after it, and no pointer a host made up
// can name a session.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "norvane.h"

template <typename Session>
class SessionRegistry {
 public:
  NorvSession* Add(std::unique_ptr<Session> session) {
    const uintptr_t id = next_++;
    sessions_.emplace(id, std::move(session));
    return reinterpret_cast<NorvSession*>(id);
  }
  // Null for a handle never given or closed.
  Session* Find(NorvSession* handle) const {
    const auto at = sessions_.find(reinterpret_cast<uintptr_t>(handle));
    return at == sessions_.end() ? nullptr : at->second.get();
  }
  void Remove(NorvSession* handle) { sessions_.erase(reinterpret_cast<uintptr_t>(handle)); }
  size_t size() const { return sessions_.size(); }

 private:
  std::map<uintptr_t, std::unique_ptr<Session>> sessions_;
  uintptr_t next_ = 1;
};
