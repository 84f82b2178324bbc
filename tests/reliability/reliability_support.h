// What the reliability tests share: a host that streams the encoded output to
// a file instead of holding it, frame hashes to compare long runs with
// ffmpeg's decoding of them, and running programs beside fake modules.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "norvane.h"
#include "tests/support/encoder_params.h"

using Bytes = std::vector<uint8_t>;

// The working directory, which the test main makes the running test's own.
std::string CurrentFolder();

// A host that writes every delivered frame to one file as it comes.
class StreamingHost {
 public:
  StreamingHost(const EncoderOps& ops, const std::string& streamPath);
  ~StreamingHost();
  StreamingHost(const StreamingHost&) = delete;
  StreamingHost& operator=(const StreamingHost&) = delete;

  int32_t Open(const EncoderParams& params);
  // NORVEncode, then collects what is ready; answers NORVEncode's result.
  int32_t Encode(const Bytes& frame);
  // Frames [from, to) in turn, as a host that checks every answer: a frame
  // refused with NORV_FAILED (a loss answered) is handed over once more and
  // must then be taken. Answers how many were refused.
  int EncodeRetryingRefused(const std::vector<Bytes>& frames, size_t from, size_t to);
  // The end of the stream, then collects until nothing more comes.
  void Finish();
  // Collects what is ready now.
  void Collect();
  int32_t Close() { return ops_.close(); }
  // NORVGetSPSPPS, written to the file at this point of the stream.
  size_t WriteParameterSets();
  // Closes the file (done by the destructor too).
  void EndFile();

  uint64_t delivered() const { return delivered_; }
  uint64_t bytes() const { return bytes_; }

 private:
  bool CollectOne();

  EncoderOps ops_;
  void* token_ = nullptr;
  FILE* file_ = nullptr;
  Bytes buffer_ = Bytes(256 * 1024);
  uint64_t delivered_ = 0;
  uint64_t bytes_ = 0;
};

// Lower-case hexadecimal MD5 of the bytes.
std::string Md5Hex(const uint8_t* bytes, size_t size);
inline std::string Md5Hex(const Bytes& bytes) { return Md5Hex(bytes.data(), bytes.size()); }

// Decodes the file with ffmpeg and answers the MD5 of every decoded I420
// picture, in order; empty with *errors set when ffmpeg failed.
std::vector<std::string> DecodedFrameHashes(const std::string& h264Path, std::string* errors);

void WriteTextFile(const std::string& path, const std::string& text);
Bytes ReadBinaryFile(const std::string& path);

// The folder of this test program (bin/), and the build's folder of fake
// modules beside it.
std::string ProgramFolder();
std::string FakesFolder();

// Runs a Windows program with the given working directory and answers its
// exit code, or -1 when it did not start or end within timeoutMs.
int RunProgram(const std::string& commandLine, const std::string& workingDirectory, DWORD timeoutMs = 120000);
