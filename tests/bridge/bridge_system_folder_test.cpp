// A 64-bit host whose current directory is the system folder, a service's
// default: the 32-bit helper, which WoW64 would lead from System32 to
// SysWOW64, reads the host's norv.cfg there and logs into the host's
// norv.log, one file with the 64-bit library's own lines.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>
#include <vector>

#include "shared_log_texts.h"
#include "tests/session/host_session.h"
#include "tests/support/log_file.h"

namespace {

std::string Narrow(const wchar_t* text, UINT length) {
  std::string out;
  for (UINT k = 0; k < length; ++k) out.push_back(static_cast<char>(text[k]));
  return out;
}

// The prefix's system folders with a norv.cfg in System32 and no norv.log
// in either, and the host in System32; afterwards the host is back where it
// was and the files are gone. Other tests leave both folders alone.
class InTheSystemFolder {
 public:
  InTheSystemFolder() {
    wchar_t folder[MAX_PATH];
    system_ = Narrow(folder, GetSystemDirectoryW(folder, MAX_PATH));
    wow64_ = Narrow(folder, GetSystemWow64DirectoryW(folder, MAX_PATH));
    returnTo_ = Narrow(folder, GetCurrentDirectoryW(MAX_PATH, folder));
    RemoveFiles();
    std::ofstream(system_ + "\\norv.cfg", std::ios::binary) << "LOG_LEVEL=ERROR\r\n";
    entered_ = !wow64_.empty() && SetCurrentDirectoryA(system_.c_str());
  }
  ~InTheSystemFolder() {
    Leave();
    RemoveFiles();
  }
  InTheSystemFolder(const InTheSystemFolder&) = delete;
  InTheSystemFolder& operator=(const InTheSystemFolder&) = delete;

  bool entered() const { return entered_; }
  void Leave() { SetCurrentDirectoryA(returnTo_.c_str()); }
  std::string systemLog() const { return system_ + "\\norv.log"; }
  std::string wow64Log() const { return wow64_ + "\\norv.log"; }

 private:
  void RemoveFiles() {
    FlushLogModule();
    DeleteFileA((system_ + "\\norv.cfg").c_str());
    DeleteFileA(systemLog().c_str());
    if (!wow64_.empty()) DeleteFileA(wow64Log().c_str());
  }

  std::string system_;
  std::string wow64_;
  std::string returnTo_;
  bool entered_ = false;
};

bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

}  // namespace

static_assert(sizeof(void*) == 8, "a 64-bit host");

TEST(BridgeSystemFolder, TheHelperReadsTheHostsConfigurationAndLogsIntoTheHostsFile) {
  NorvaneLibrary library;
  ASSERT_TRUE(library.loaded());
  InTheSystemFolder folder;
  ASSERT_TRUE(folder.entered());
  const Clip clip = MovingPattern(64, 48, 4);
  HostSession host(library);
  ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  // A short frame: the helper's library says so at ERROR, once.
  const Bytes shortFrame(clip.frames[0].begin(), clip.frames[0].end() - 16);
  EXPECT_EQ(host.Encode(shortFrame), NORV_OK);
  for (size_t i = 1; i < clip.frames.size(); ++i) EXPECT_EQ(host.Encode(clip.frames[i]), NORV_OK);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_EQ(host.delivered().size(), clip.frames.size());
  // And a line of the 64-bit library's own.
  EXPECT_EQ(library.createEncoder(nullptr), NORV_FAILED);
  folder.Leave();

  const std::vector<LogEntry> log = ReadLogFile(folder.systemLog());
  int helpersLines = 0;
  int belowError = 0;
  for (const LogEntry& e : log) {
    helpersLines += StartsWith(e.text, "NORVEncode: a frame of ") ? 1 : 0;
    belowError += e.level == "ERROR" ? 0 : 1;
  }
  EXPECT_EQ(helpersLines, 1) << "the helper logged elsewhere";
  EXPECT_EQ(belowError, 0) << "the helper did not read the host's norv.cfg (LOG_LEVEL=ERROR)";
  EXPECT_EQ(CountLogLines(log, "ERROR", shared_text::kNullOpsTable), 1);
  EXPECT_EQ(GetFileAttributesA(folder.wow64Log().c_str()), INVALID_FILE_ATTRIBUTES)
      << "the helper logged into SysWOW64";
}
