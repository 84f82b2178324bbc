// A session of the second interface: the library's session on a record of
// its own, the units that wait for their facts, and what its host is told
// of it. Its handle is a number the process's list of open sessions gave it,
// never reused.
#pragma once

#include <cstdint>
#include <memory>

#include "api/session.h"
#include "norvane.h"
#include "stream/facts_queue.h"

struct HostSession {
  HostSession(int number, int64_t frameDuration);
  HostSession(const HostSession&) = delete;
  HostSession& operator=(const HostSession&) = delete;

  Session session;
  FactsQueue units;
  EncoderParams asked{};
  int64_t frameDuration;
  bool anyFrame = false;  // a frame was taken: lastTime holds its time
  int64_t lastTime = 0;
  uint64_t framesIn = 0;
  uint64_t framesOut = 0;
};

// The open session of that handle, or null for one the library never gave
// or has closed.
HostSession* FindHostSession(NorvSession* handle);
// Keeps an opened session until its close; its handle.
NorvSession* KeepHostSession(std::unique_ptr<HostSession> session);
// Releases a closed session: its destructor releases what it owns.
void ReleaseHostSession(HostSession* session);
// The number a new session's log lines carry: 1, 2, ... in the process.
int NextHostSessionNumber();

// Openings and closes of the second interface, one at a time in the process:
// held while one runs.
class HostSessionTurn {
 public:
  HostSessionTurn();
  ~HostSessionTurn();
  HostSessionTurn(const HostSessionTurn&) = delete;
  HostSessionTurn& operator=(const HostSessionTurn&) = delete;
};
