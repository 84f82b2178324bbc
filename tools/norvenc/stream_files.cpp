/*
 * Opens the tool's input and output as binary C streams with a large buffer. owned_ marks the
 * files opened here, so stdin and stdout are never closed. Output goes through Open, Write and
 * Close in that order, and Close must be called to learn of a failed last flush, which the
 * destructor does not report.
 */
#include "tools/norvenc/stream_files.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "tools/common/wide_text.h"

namespace {

// Big reads and writes: a 1080p frame is 3 MB.
constexpr size_t kStreamBuffer = 1 << 20;

}  // namespace

InputFile::~InputFile() {
  if (owned_ && file_) std::fclose(file_);
}

bool InputFile::Open(const std::string& path, std::string& error) {
  if (path == "-") {
    file_ = stdin;
    // In text mode Windows would turn CR LF into LF and take a Ctrl-Z byte for the end.
    _setmode(_fileno(stdin), _O_BINARY);
  } else {
    file_ = _wfopen(Utf8ToWide(path).c_str(), L"rb");
    if (!file_) {
      error = "cannot open the input \"" + path + "\": " + std::strerror(errno);
      return false;
    }
    owned_ = true;
  }
  // Must come before the first read on the stream.
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
  LARGE_INTEGER size;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileSizeEx(handle, &size)) size_ = size.QuadPart;
  return true;
}

OutputFile::~OutputFile() {
  if (owned_ && file_) std::fclose(file_);
}

bool OutputFile::Open(const std::string& path, std::string& error) {
  name_ = path == "-" ? "stdout" : path;
  if (path == "-") {
    file_ = stdout;
    // Text mode would put a CR before each 0x0A byte of the stream.
    _setmode(_fileno(stdout), _O_BINARY);
  } else {
    file_ = _wfopen(Utf8ToWide(path).c_str(), L"wb");
    if (!file_) {
      error = "cannot create the output \"" + path + "\": " + std::strerror(errno);
      return false;
    }
    owned_ = true;
  }
  std::setvbuf(file_, nullptr, _IOFBF, kStreamBuffer);
  return true;
}

bool OutputFile::Write(const uint8_t* data, size_t n, std::string& error) {
  if (n != 0 && std::fwrite(data, 1, n, file_) != n) {
    error = "cannot write to " + name_ + ": " + std::strerror(errno);
    return false;
  }
  // Counts bytes handed to the stream; some may still sit in its buffer.
  bytes_ += n;
  return true;
}

bool OutputFile::Close(std::string& error) {
  if (!file_) return true;
  // stdout is not closed, so this flush is what brings its late write errors to light.
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = !owned_ || std::fclose(file_) == 0;
  // Keeps the destructor from closing the file again and makes a second Close succeed.
  file_ = nullptr;
  if (!flushed || !closed) {
    error = "cannot write to " + name_ + ": " + std::strerror(errno);
    return false;
  }
  return true;
}
