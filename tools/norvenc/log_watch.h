// The ERROR lines the library writes to its log during one call: the file's
// end is remembered before the call, and only what this process appended
// after it is read, so an older line is never quoted as the cause.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LogWatch {
 public:
  explicit LogWatch(std::wstring file) : file_(std::move(file)) {}

  // Remembers where the file ends now.
  void Mark();
  // The texts of this process's ERROR lines appended since Mark, oldest
  // first, without their time, ids and level.
  std::vector<std::string> ErrorsSinceMark() const;

 private:
  std::wstring file_;
  int64_t mark_ = 0;
};

// "; norv.log says: A; B" for the lines given, "; see norv.log" for none.
std::string QuotedErrors(const std::vector<std::string>& errors);
