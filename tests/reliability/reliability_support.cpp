/*
 * Drives an encoder through its table of operations and streams what it delivers to a file, so a
 * long run needs only one buffer in memory. Encoding, finishing and collecting all drain through
 * the same step, which fetches one frame, writes it and counts it. The free functions hash bytes,
 * have ffmpeg decode a stream to one hash per picture, read and write files, and run programs with
 * a time limit.
 */
#include "tests/reliability/reliability_support.h"

#include <gtest/gtest.h>
#include <wincrypt.h>

#include <fstream>
#include <sstream>

#include "common/win_handles.h"
#include "tests/support/host_command.h"

std::string CurrentFolder() {
  char current[MAX_PATH];
  DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
  return std::string(current, length);
}

StreamingHost::StreamingHost(const EncoderOps& ops, const std::string& streamPath)
    : ops_(ops), file_(std::fopen(streamPath.c_str(), "wb")) {
  EXPECT_NE(file_, nullptr) << streamPath;
}

StreamingHost::~StreamingHost() { EndFile(); }

void StreamingHost::EndFile() {
  if (file_ != nullptr) std::fclose(file_);
  // Cleared so that the destructor may follow an explicit call; frames collected later are still
  // counted but not written.
  file_ = nullptr;
}

int32_t StreamingHost::Open(const EncoderParams& params) { return ops_.init(&token_, &params); }

int32_t StreamingHost::Encode(const Bytes& frame) {
  int32_t result = ops_.encode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
  // Draining happens after a refused frame too, and the encode result is kept apart from it.
  while (CollectOne()) {
  }
  return result;
}

int StreamingHost::EncodeRetryingRefused(const std::vector<Bytes>& frames, size_t from, size_t to) {
  int refused = 0;
  for (size_t n = from; n < to; ++n) {
    int32_t result = Encode(frames[n]);
    if (result == NORV_FAILED) {
      ++refused;
      // The second answer replaces the first, so a frame refused once counts as 1 and passes,
      // while one refused twice also fails the expectation.
      result = Encode(frames[n]);
    }
    EXPECT_EQ(result, NORV_OK) << "frame " << n;
  }
  return refused;
}

void StreamingHost::Finish() {
  // A null frame of size 0 marks the end of the stream.
  EXPECT_EQ(ops_.encode(nullptr, nullptr, nullptr, 0), NORV_OK);
  while (CollectOne()) {
  }
}

void StreamingHost::Collect() {
  while (CollectOne()) {
  }
}

bool StreamingHost::CollectOne() {
  uint32_t length = static_cast<uint32_t>(buffer_.size());
  int32_t hasHeader = -1;
  int32_t result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
  if (result == NORV_BUFFER_TOO_SMALL) {
    // The length goes in as the capacity and comes back as the size needed; the buffer keeps its
    // new size for later frames.
    buffer_.resize(length);
    result = ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader);
  }
  EXPECT_EQ(result, NORV_OK);
  // Success with length 0 means nothing is ready. An error ends the callers' loops as well, so
  // they cannot spin on it.
  if (result != NORV_OK || length == 0) return false;
  if (file_ != nullptr) std::fwrite(buffer_.data(), 1, length, file_);
  ++delivered_;
  bytes_ += length;
  return true;
}

size_t StreamingHost::WriteParameterSets() {
  uint32_t length = static_cast<uint32_t>(buffer_.size());
  EXPECT_EQ(ops_.getSpsPps(nullptr, buffer_.data(), &length), NORV_OK);
  if (length > buffer_.size()) return 0;
  if (file_ != nullptr) std::fwrite(buffer_.data(), 1, length, file_);
  return length;
}

std::string Md5Hex(const uint8_t* bytes, size_t size) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  std::string hex;
  // Any failing step leaves the text empty. The verify context needs no stored key container.
  if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return hex;
  if (CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) && CryptHashData(hash, bytes, static_cast<DWORD>(size), 0)) {
    BYTE digest[16];
    DWORD digestSize = sizeof digest;
    if (CryptGetHashParam(hash, HP_HASHVAL, digest, &digestSize, 0)) {
      static const char kDigits[] = "0123456789abcdef";
      for (DWORD i = 0; i < digestSize; ++i) {
        // High half first: the byte 0xA7 becomes "a7".
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 15];
      }
    }
  }
  if (hash != 0) CryptDestroyHash(hash);
  CryptReleaseContext(provider, 0);
  return hex;
}

std::vector<std::string> DecodedFrameHashes(const std::string& h264Path, std::string* errors) {
  const std::string hashes = h264Path + ".framemd5", report = h264Path + ".report.txt";
  int code = RunHostCommand("/usr/bin/ffmpeg -nostdin -y -v error -f h264 -i '" + h264Path +
                                "' -pix_fmt yuv420p -f framemd5 '" + hashes + "' > '" + report + "' 2>&1",
                            300000);
  *errors = ReadTextFile(report);
  std::vector<std::string> frames;
  // With -v error the report holds only error messages, so any text in it counts as failure even
  // when the exit code is 0.
  if (code != 0 || !errors->empty()) {
    *errors = "ffmpeg answered " + std::to_string(code) + ": " + *errors;
    return frames;
  }
  std::ifstream in(hashes);
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    // The hash is the last comma-separated field: "0, 3, 3, 1, 4608, ab12" yields "ab12", without
    // the spaces before it or a carriage return after it.
    size_t comma = line.rfind(',');
    size_t at = line.find_first_not_of(' ', comma + 1);
    frames.push_back(line.substr(at, line.find_last_not_of(" \r") + 1 - at));
  }
  return frames;
}

void WriteTextFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

Bytes ReadBinaryFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Binary mode keeps carriage returns and 0x1A bytes as they are in the file.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ProgramFolder() {
  char path[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string program(path, length);
  return program.substr(0, program.find_last_of('\\'));
}

std::string FakesFolder() { return ProgramFolder() + "\\..\\reliability-fakes"; }

int RunProgram(const std::string& commandLine, const std::string& workingDirectory, DWORD timeoutMs) {
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessA takes a writable buffer, hence the copy.
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, workingDirectory.c_str(), &startup,
                      &process)) {
    return -1;
  }
  UniqueHandle processHandle(process.hProcess);
  UniqueHandle threadHandle(process.hThread);
  if (WaitForSingleObject(process.hProcess, timeoutMs) != WAIT_OBJECT_0) {
    // A program that overruns the limit is ended here, so it does not run on beside later tests.
    TerminateProcess(process.hProcess, 1);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  return static_cast<int>(code);
}
