// Where the y4m reader gets its bytes: any stream that can hand out the next n
// bytes. Kept free of platform headers so the reader builds natively too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies up to n bytes; fewer only at the end of the stream or on an error.
  virtual size_t Read(uint8_t* dst, size_t n) = 0;
  // True once a read failed for another reason than the end of the stream.
  virtual bool Failed() const = 0;
};

// A C stream, already opened (in binary mode) by the caller, which keeps it.
class StdioByteSource final : public ByteSource {
 public:
  explicit StdioByteSource(std::FILE* file) : file_(file) {}
  size_t Read(uint8_t* dst, size_t n) override { return std::fread(dst, 1, n, file_); }
  bool Failed() const override { return std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
};
