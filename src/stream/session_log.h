// Every log line of the library passes here, so that a thread serving a
// session of the second interface says so in each of its lines ("session
// 2: ...") and the session keeps the text of its last error for its host.
// The default session's lines go out byte for byte as they always have.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

constexpr int kLastErrorBytes = 256;

// A session's side of its lines: written from whichever thread logs for it.
class SessionLogTag {
 public:
  // number 0: the default session, whose lines take no prefix.
  explicit SessionLogTag(int number = 0) : number_(number) {}
  SessionLogTag(const SessionLogTag&) = delete;
  SessionLogTag& operator=(const SessionLogTag&) = delete;

  int number() const { return number_; }
  // The text of the last ERROR line, without the prefix; "" before one.
  void CopyLastError(char (&out)[kLastErrorBytes]) const;
  void NoteError(const char* text, size_t length);

 private:
  class Guard;
  int number_;
  mutable std::atomic_flag busy_ = ATOMIC_FLAG_INIT;
  char lastError_[kLastErrorBytes] = {};
};

// The lines the calling thread logs while it lives belong to the tag's
// session; scopes nest, and null leaves the lines unclaimed.
class SessionLogScope {
 public:
  explicit SessionLogScope(SessionLogTag* tag);
  ~SessionLogScope();
  SessionLogScope(const SessionLogScope&) = delete;
  SessionLogScope& operator=(const SessionLogScope&) = delete;

 private:
  SessionLogTag* previous_;
};

// The tag of the calling thread's scope, or null: for a thread that works
// for the caller and takes its scope along.
SessionLogTag* CurrentLogTag();

// Logs through Pellmark's Log: the text up to its first NUL and never past
// length bytes, as Log takes it. Call sites log through LogLine
// (stream/log_line.h), whose texts carry their lengths.
void LogLineOfLength(int32_t level, const char* text, int32_t length);
