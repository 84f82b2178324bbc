// The file that written lines go to: named by SetLogfile, opened for
// appending, and opened under the default name when lines come before any
// name was given. Other processes may append to the same file: the writer
// holds the file's cross-process lock (append_lock.h) around each append,
// and keeps the lines it could not have in memory. Not thread-safe: the
// writer serialises every use. The handles are held bare on purpose: the one
// target lives as long as the process, and the write-out at process exit must
// find them open, so no destructor may close them behind the writer's back.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "append_lock.h"

class LogTarget {
 public:
  // Closes the current file and opens name (the default name when empty).
  void Switch(const char* name);
  // The file's append lock, with the file opened first when it is not yet
  // (a file that could not be opened is tried again at every write).
  AppendLock& Lock();
  // Appends the bytes at the file's end, writing until all are out or a
  // write fails; the caller holds Lock() when it can. When from is given,
  // the end the bytes go to is stored there before the first byte is written.
  void Append(const char* bytes, size_t length, uint64_t* from = nullptr);
  // Whether the file holds exactly these bytes at offset at.
  bool Holds(uint64_t at, const char* bytes, size_t length);
  void Close();

 private:
  bool Opened();
  void Open();
  void CloseFile();

  HANDLE file_ = INVALID_HANDLE_VALUE;
  AppendLock lock_;
  char name_[MAX_PATH] = "";
};
