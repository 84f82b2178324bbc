// The tool's input and output streams: a named file or the console's standard
// stream, always in binary mode.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // path "-" is stdin. False with error set when the file cannot be opened.
  bool Open(const std::string& path, std::string& error);
  std::FILE* get() const { return file_; }
  // The size of a regular file; -1 for pipes and consoles.
  int64_t size() const { return size_; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  int64_t size_ = -1;
};

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // path "-" is stdout. False with error set when the file cannot be created.
  bool Open(const std::string& path, std::string& error);
  // The stream itself, for a writer that seeks in it (MP4). Its writes are
  // not counted in bytes().
  std::FILE* get() const { return file_; }
  // False with error set when the bytes could not all be written.
  bool Write(const uint8_t* data, size_t n, std::string& error);
  // Flushes and closes; false with error set when that failed.
  bool Close(std::string& error);
  uint64_t bytes() const { return bytes_; }
  const std::string& name() const { return name_; }

 private:
  std::FILE* file_ = nullptr;
  bool owned_ = false;
  uint64_t bytes_ = 0;
  std::string name_;
};
