// Where the MP4 writer puts its bytes: appended in order, plus the few
// bytes it goes back to fill in once the file is complete (the media data's
// size). Kept free of platform headers so the writer builds in both trees; a
// Windows file handle or a host's own buffer can stand behind it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace mp4 {

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Appends n bytes at the end; false when they were not all taken.
  virtual bool Write(const uint8_t* data, size_t n) = 0;
  // Overwrites n bytes already written, from `offset` on, and goes on
  // appending at the end afterwards; false when that failed.
  virtual bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) = 0;
};

// A C stream opened by the caller in binary mode, at its start, which the
// caller keeps and closes. It must be seekable (a file, not a pipe).
class StdioSink final : public ByteSink {
 public:
  explicit StdioSink(std::FILE* file) : file_(file) {}
  bool Write(const uint8_t* data, size_t n) override;
  bool WriteAt(uint64_t offset, const uint8_t* data, size_t n) override;

 private:
  std::FILE* file_;
};

}  // namespace mp4
