/*
 * Writes the recording piece by piece under one lock, which keeps samples from the streaming
 * thread apart from the closing of the file. The first error stays in failure_, stops later
 * samples and is what Finish reports.
 */
#include "tools/norvdiag/shell/recording_writer.h"

#include "tools/common/wide_text.h"

namespace norvdiag {

// Called with lock_ held; the mutex is not recursive, so it must not be taken here again.
bool RecordingWriter::WriteAll(const void* bytes, size_t size) {
  const auto* at = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    // WriteFile takes a 32-bit size, so 2.5 GiB goes out as pieces of 1, 1 and 0.5 GiB.
    const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    DWORD written = 0;
    if (!WriteFile(file_.get(), at, chunk, &written, nullptr) || written == 0) {
      // Zero in failure_ means no failure, so a write that stops without an error code needs a
      // nonzero one.
      failure_ = GetLastError() != 0 ? GetLastError() : ERROR_WRITE_FAULT;
      return false;
    }
    at += written;
    size -= written;
  }
  return true;
}

bool RecordingWriter::Create(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  path_ = path;
  file_.Reset(CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file_ && WriteAll(recording::kMagic, sizeof recording::kMagic)) return true;
  error = "cannot write " + path + ": " + SystemErrorText(file_ ? failure_ : GetLastError());
  file_.Reset();
  return false;
}

void RecordingWriter::Write(const recording::Sample& fields, const uint8_t* bytes, uint32_t length) {
  std::lock_guard<std::mutex> hold(lock_);
  if (!file_ || failure_ != 0) return;
  const auto header = recording::SampleHeader(fields, length);
  if (WriteAll(header.data(), header.size())) WriteAll(bytes, length);
}

bool RecordingWriter::Finish(std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  const DWORD closed = file_.Close();
  // An error on closing counts only when no write failed before it.
  if (failure_ == 0) failure_ = closed;
  if (failure_ == 0) return true;
  error = "cannot write " + path_ + ": " + SystemErrorText(failure_);
  return false;
}

}  // namespace norvdiag
