#include "tests/support/host_command.h"

#include <windows.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "common/win_handles.h"

int RunHostCommand(const std::string& command, unsigned timeoutMs) {
  // The exit code of a Unix process does not reach Wine: the shell leaves it
  // in a file, renamed into place once complete.
  static int serial = 0;
  const std::string status =
      "host-command-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + ".status";
  DeleteFileA(status.c_str());
  std::string line =
      "/bin/sh -c \"" + command + "; echo $? > " + status + ".part; mv " + status + ".part " + status + "\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return -1;
  }
  // Wine runs a Unix program without a Windows process: hProcess comes back
  // null and hThread holds no handle of ours, so closing it would close
  // another handle of this process. Only handles with a process are owned.
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hProcess != nullptr ? process.hThread : nullptr);
  for (unsigned waited = 0; GetFileAttributesA(status.c_str()) == INVALID_FILE_ATTRIBUTES; waited += 5) {
    if (waited >= timeoutMs) return -1;
    Sleep(5);
  }
  int code = std::atoi(ReadTextFile(status).c_str());
  DeleteFileA(status.c_str());
  return code;
}

bool WriteBinaryFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open leaves the stream in a failed state, so this covers opening as well as writing.
  return static_cast<bool>(out);
}

std::string ReadTextFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened yields an empty string.
  text << in.rdbuf();
  return text.str();
}

testing::AssertionResult StreamFileDecodesTo(const std::string& streamFile, const std::string& expectedFile) {
  const std::string decoded = streamFile + ".decoded.yuv", report = streamFile + ".report.txt";
  int code = RunHostCommand("/usr/bin/ffmpeg -nostdin -y -v error -f h264 -i '" + streamFile +
                            "' -f rawvideo -pix_fmt yuv420p '" + decoded + "' > '" + report + "' 2>&1");
  std::string errors = ReadTextFile(report);
  // With -v error ffmpeg prints nothing but errors, so any output fails the check even when the
  // exit code is 0.
  if (code != 0 || !errors.empty()) return testing::AssertionFailure() << "ffmpeg answered " << code << ": " << errors;
  // cmp exits with 0 only for identical files; a difference in length counts as well, so missing
  // or extra pictures are caught.
  code = RunHostCommand("cmp '" + expectedFile + "' '" + decoded + "' > '" + report + "' 2>&1");
  if (code != 0) return testing::AssertionFailure() << "decoded pictures differ: " << ReadTextFile(report);
  return testing::AssertionSuccess();
}

testing::AssertionResult DecodesBitExact(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& rawFrames,
                                         const std::string& name) {
  const std::string h264 = name + ".h264", expected = name + ".input.yuv";
  if (!WriteBinaryFile(h264, stream) || !WriteBinaryFile(expected, rawFrames)) {
    return testing::AssertionFailure() << "could not write " << h264;
  }
  return StreamFileDecodesTo(h264, expected);
}
