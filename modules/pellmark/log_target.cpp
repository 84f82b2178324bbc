#include "log_target.h"

#include <cstring>

namespace {

constexpr char kDefaultLogFile[] = "norv.log";

// Appending (each write goes to the end the system finds, so a writer that
// takes no lock does not overwrite ours) and reading, for the check at exit.
HANDLE OpenForAppend(const char* name) {
  return CreateFileA(name, FILE_APPEND_DATA | FILE_READ_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void LogTarget::Open() {
  file_ = OpenForAppend(name_);
  if (file_ != INVALID_HANDLE_VALUE) {
    lock_.Open(file_, name_);
  } else {
    lock_.Close();
  }
}

void LogTarget::Switch(const char* name) {
  // The lock stays for Open to keep when the name leads to the same file.
  CloseFile();
  if (name == nullptr || *name == '\0') name = kDefaultLogFile;
  lstrcpynA(name_, name, sizeof name_);
  Open();
}

bool LogTarget::Opened() {
  if (file_ == INVALID_HANDLE_VALUE) {
    if (name_[0] == '\0') lstrcpynA(name_, kDefaultLogFile, sizeof name_);
    Open();
  }
  return file_ != INVALID_HANDLE_VALUE;
}

AppendLock& LogTarget::Lock() {
  Opened();
  return lock_;
}

void LogTarget::Append(const char* bytes, size_t length, uint64_t* from) {
  if (length == 0 || !Opened()) return;
  if (from != nullptr) {
    LARGE_INTEGER end{};
    if (GetFileSizeEx(file_, &end)) *from = static_cast<uint64_t>(end.QuadPart);
  }
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(file_, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

bool LogTarget::Holds(uint64_t at, const char* bytes, size_t length) {
  if (!Opened()) return false;
  char read[4096];
  while (length > 0) {
    // The handle is synchronous, so the OVERLAPPED only gives the read its offset, split into
    // 32-bit halves. 10000 bytes are compared as 4096, 4096 and 1808.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    const DWORD wanted = static_cast<DWORD>(length < sizeof read ? length : sizeof read);
    DWORD got = 0;
    if (!ReadFile(file_, read, wanted, &got, &where) || got != wanted) return false;
    if (std::memcmp(read, bytes, got) != 0) return false;
    at += got;
    bytes += got;
    length -= got;
  }
  return true;
}

void LogTarget::CloseFile() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

void LogTarget::Close() {
  CloseFile();
  lock_.Close();
}
