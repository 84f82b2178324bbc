#include "log_target.h"

namespace {

constexpr char kDefaultLogFile[] = "norv.log";

HANDLE OpenForAppend(const char* name) {
  return CreateFileA(name, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void LogTarget::Switch(const char* name) {
  Close();
  if (name == nullptr || *name == '\0') name = kDefaultLogFile;
  lstrcpynA(name_, name, sizeof name_);
  file_ = OpenForAppend(name_);
}

bool LogTarget::Opened() {
  if (file_ == INVALID_HANDLE_VALUE) {
    if (name_[0] == '\0') lstrcpynA(name_, kDefaultLogFile, sizeof name_);
    file_ = OpenForAppend(name_);
  }
  return file_ != INVALID_HANDLE_VALUE;
}

void LogTarget::Append(const char* bytes, size_t length) {
  if (length == 0 || !Opened()) return;
  while (length > 0) {
    DWORD written = 0;
    if (!WriteFile(file_, bytes, static_cast<DWORD>(length), &written, nullptr) || written == 0) return;
    bytes += written;
    length -= written;
  }
}

uint64_t LogTarget::Length() {
  LARGE_INTEGER length{};
  if (!Opened() || !GetFileSizeEx(file_, &length)) return 0;
  return static_cast<uint64_t>(length.QuadPart);
}

void LogTarget::Close() {
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}
