// The file that written lines go to: named by SetLogfile, opened for
// appending, and opened under the default name when lines come before any
// name was given. Not thread-safe: the writer serialises every use. The
// handle is held bare on purpose: the one target lives as long as the process,
// and the write-out at process exit must find it open, so no destructor may
// close it behind the writer's back.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

class LogTarget {
 public:
  // Closes the current file and opens name (the default name when empty).
  void Switch(const char* name);
  // Appends the bytes, writing until all are out or a write fails; a file
  // that could not be opened is tried again at every write.
  void Append(const char* bytes, size_t length);
  // The file's length now (0 when it cannot be opened).
  uint64_t Length();
  void Close();

 private:
  bool Opened();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  char name_[MAX_PATH] = "";
};
