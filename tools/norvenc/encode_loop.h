// The loop a host runs around the five operations: open, hand over each frame
// and collect what is ready, end the stream, collect the rest, close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "norvane.h"
#include "tools/norvenc/exit_codes.h"
#include "tools/norvenc/frame_reader.h"
#include "tools/norvenc/progress.h"
#include "tools/norvenc/run_outcome.h"
#include "tools/norvenc/stream_files.h"
#include "tools/norvenc/watched_calls.h"
#include "tools/norvenc/watchdog.h"

class EncodeLoop {
 public:
  EncodeLoop(const EncoderOps& ops, Watchdog& watchdog, FrameReader& input, OutputFile& output, Progress& progress);

  // Encodes up to maxFrames frames (-1: all). On a failure error says what
  // failed and what to do; the frames encoded before it are still written.
  ExitCode Run(const EncoderParams& params, bool globalHeader, int64_t maxFrames, std::string& error);

  const EncodeCounts& counts() const { return counts_; }

 private:
  // NORVInit; after a failure also NORVClose, and error says why.
  bool OpenSession(const EncoderParams& params, std::string& error);
  // Reads and encodes frames until the input ends, maxFrames were taken, or
  // something fails.
  void EncodeFrames(uint32_t frameSize, int64_t maxFrames, RunOutcome& outcome);
  // Hands one frame to NORVEncode, then collects what is ready.
  void EncodeFrame(const std::vector<uint8_t>& frame, uint32_t frameSize, RunOutcome& outcome);
  // Ends the stream and collects the rest, also after a failure, so that what
  // was encoded reaches the output.
  void EndStream(RunOutcome& outcome);
  void CloseSession(RunOutcome& outcome);
  void CloseOutput(RunOutcome& outcome);

  bool WriteParameterSets(std::string& error);
  // One NORVGetEncodedFrame, growing the buffer when asked to; delivered says
  // whether a frame came (and was written, unless output already failed).
  bool FetchFrame(bool& delivered, std::string& error);
  // Collects until the queue is empty.
  bool Drain(std::string& error);
  // Before the end of the stream: lets the encoder deliver what it holds.
  bool CatchUp(std::string& error);
  // After the end of the stream: collects until nothing more arrives.
  bool DrainAfterEnd(std::string& error);
  bool Write(const uint8_t* data, size_t n);

  template <typename LibraryCall>
  int32_t Watched(const char* name, LibraryCall call) {
    return calls_.Watched(name, call);
  }
  std::string LoggedErrors() const { return calls_.LoggedErrors(); }

  const EncoderOps& ops_;
  WatchedCalls calls_;
  FrameReader& input_;
  OutputFile& output_;
  Progress& progress_;
  EncodeCounts counts_;
  std::vector<uint8_t> buffer_;
  std::string outputError_;
};
