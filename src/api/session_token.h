// The token NORVInit hands out: a fresh one-byte block that identifies nothing.
#pragma once

class SessionToken {
 public:
  SessionToken() = default;
  SessionToken(const SessionToken&) = delete;
  SessionToken& operator=(const SessionToken&) = delete;
  ~SessionToken();

  // Replaces (and frees) the previous block; null when none can be had.
  void* Issue();

 private:
  void* block_ = nullptr;
};
