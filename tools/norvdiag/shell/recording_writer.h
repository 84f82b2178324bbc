// --record's file, written as the samples come: the magic when it is made,
// then each sample's header and bytes from the sink's streaming thread, so
// no sample is held in memory for it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "common/recording/sample_recording.h"
#include "common/win_handles.h"

namespace norvdiag {

class RecordingWriter {
 public:
  // Makes the file (replacing one that is there) and writes the magic;
  // false, with what went wrong in `error`, when it cannot.
  bool Create(const std::string& path, std::string& error);
  // One sample; the first failure is kept for Finish, and nothing more is
  // written after it (nor after Finish).
  void Write(const recording::Sample& fields, const uint8_t* bytes, uint32_t length);
  // Closes the file; false, with the error, when a write failed.
  bool Finish(std::string& error);

 private:
  bool WriteAll(const void* bytes, size_t size);

  std::mutex lock_;
  std::string path_;
  UniqueHandle file_;
  DWORD failure_ = 0;
};

}  // namespace norvdiag
