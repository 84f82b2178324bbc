/*
 * Routes each line by a per-thread pointer: a scope sets the calling thread's tag and puts the
 * previous one back when it ends, so scopes must end in reverse order on the thread that opened
 * them. LogLineOfLength reads that pointer to pass a line on unchanged or prefix it. Error text
 * goes into the tag first, under the spin lock that copying it out also takes.
 */
#include "stream/session_log.h"

#include <cstdio>
#include <cstring>

#include "pellmark.h"

namespace {

thread_local SessionLogTag* currentTag = nullptr;

// The longest line a prefixed session writes; Pellmark's lines are shorter.
constexpr size_t kPrefixedLineBytes = 512;

}  // namespace

// Two threads may log for one session at once (the host's and the
// streaming thread); the copy is short.
class SessionLogTag::Guard {
 public:
  explicit Guard(std::atomic_flag& flag) : flag_(flag) {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~Guard() { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag& flag_;
};

void SessionLogTag::NoteError(const char* text, size_t length) {
  Guard hold(busy_);
  // Longer text is cut to 255 bytes, which leaves room for the NUL.
  const size_t n = length < sizeof lastError_ - 1 ? length : sizeof lastError_ - 1;
  std::memcpy(lastError_, text, n);
  lastError_[n] = '\0';
}

void SessionLogTag::CopyLastError(char (&out)[kLastErrorBytes]) const {
  Guard hold(busy_);
  std::memcpy(out, lastError_, sizeof out);
}

SessionLogTag* CurrentLogTag() { return currentTag; }

SessionLogScope::SessionLogScope(SessionLogTag* tag) : previous_(currentTag) { currentTag = tag; }

SessionLogScope::~SessionLogScope() { currentTag = previous_; }

void LogLineOfLength(int32_t level, const char* text, int32_t length) {
  SessionLogTag* tag = currentTag;
  if (tag == nullptr) {
    Log(level, text, length);
    return;
  }
  // A length of zero or less counts as empty, without reading text.
  const size_t textLength = length > 0 ? strnlen(text, static_cast<size_t>(length)) : 0;
  if (level == kLogError) tag->NoteError(text, textLength);
  if (tag->number() == 0) {
    Log(level, text, length);
    return;
  }
  char line[kPrefixedLineBytes];
  const int prefix = std::snprintf(line, sizeof line, "session %d: ", tag->number());
  if (prefix < 0) return;
  size_t n = textLength;
  // "session 2: " takes 11 bytes, so at most 512 - 1 - 11 = 500 bytes of text follow.
  if (n > sizeof line - 1 - static_cast<size_t>(prefix)) n = sizeof line - 1 - static_cast<size_t>(prefix);
  std::memcpy(line + prefix, text, n);
  line[prefix + n] = '\0';
  Log(level, line, static_cast<int32_t>(static_cast<size_t>(prefix) + n));
}
