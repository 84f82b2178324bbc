#include "tools/norvenc/log_watch.h"

#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <memory>

#include "common/win_handles.h"

namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

File OpenLog(const std::wstring& name) { return File(_wfopen(name.c_str(), L"rb"), &std::fclose); }

int64_t FileEnd(std::FILE* file) {
  if (_fseeki64(file, 0, SEEK_END) != 0) return 0;
  return _ftelli64(file);
}

// How this process and its children name themselves in the log: through the
// 64-bit bridge the library's lines are written by its 32-bit helper, a child
// of the host. Another host's lines in the same file are not ours.
std::vector<std::string> OwnPidFields() {
  std::vector<DWORD> ids{GetCurrentProcessId()};
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (snapshot) {
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
      if (entry.th32ParentProcessID == ids[0]) ids.push_back(entry.th32ProcessID);
    }
  }
  std::vector<std::string> fields;
  for (DWORD id : ids) {
    char field[32];
    std::snprintf(field, sizeof field, " pid 0x%04lx ", static_cast<unsigned long>(id));
    fields.emplace_back(field);
  }
  return fields;
}

// The text after the level of one of our ERROR lines; empty for any other line.
std::string ErrorText(const std::string& line, const std::vector<std::string>& ownPids) {
  bool own = false;
  for (const std::string& pid : ownPids) own = own || line.find(pid) != std::string::npos;
  if (!own) return {};
  const size_t at = line.find(" ERROR ");
  if (at == std::string::npos) return {};
  std::string text = line.substr(at + 7);
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  while (!text.empty() && (text.back() == '\r' || text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

}  // namespace

// The file's attributes rather than an open handle: cheap enough to take
// before every call, and no handle of ours ever stands in the logger's way.
void LogWatch::Mark() {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  mark_ = GetFileAttributesExW(file_.c_str(), GetFileExInfoStandard, &data)
              ? (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow
              : 0;
}

std::vector<std::string> LogWatch::ErrorsSinceMark() const {
  std::vector<std::string> errors;
  File file = OpenLog(file_);
  if (!file) return errors;
  // A log that was started afresh since the mark is read from its start.
  const int64_t from = FileEnd(file.get()) >= mark_ ? mark_ : 0;
  if (_fseeki64(file.get(), from, SEEK_SET) != 0) return errors;
  const std::vector<std::string> pids = OwnPidFields();
  std::string line;
  for (int c = std::fgetc(file.get());; c = std::fgetc(file.get())) {
    if (c == '\n' || c == EOF) {
      std::string text = ErrorText(line, pids);
      if (!text.empty()) errors.push_back(std::move(text));
      line.clear();
      if (c == EOF) break;
    } else {
      line.push_back(static_cast<char>(c));
    }
  }
  return errors;
}

std::string QuotedErrors(const std::vector<std::string>& errors) {
  if (errors.empty()) return "; see norv.log";
  std::string text;
  for (const std::string& e : errors) text += (text.empty() ? "; norv.log says: " : "; ") + e;
  return text;
}
