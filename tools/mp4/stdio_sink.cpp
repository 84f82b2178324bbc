#include "tools/mp4/byte_sink.h"

namespace mp4 {

namespace {

// 64-bit offsets on both trees: a long is 32 bits on Windows.
bool SeekTo(std::FILE* file, int64_t offset, int whence) {
#ifdef _WIN32
  return _fseeki64(file, offset, whence) == 0;
#else
  return fseeko(file, static_cast<off_t>(offset), whence) == 0;
#endif
}

}  // namespace

bool StdioSink::Write(const uint8_t* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, file_) == n; }

bool StdioSink::WriteAt(uint64_t offset, const uint8_t* data, size_t n) {
  if (offset > static_cast<uint64_t>(INT64_MAX) || !SeekTo(file_, static_cast<int64_t>(offset), SEEK_SET)) {
    return false;
  }
  const bool written = Write(data, n);
  return SeekTo(file_, 0, SEEK_END) && written;
}

}  // namespace mp4
