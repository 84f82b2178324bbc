// The loop a host runs around the second interface to write MP4: open a
// session, hand over each frame with its time and collect the access units
// with their facts, end the stream, collect the rest, close. The avcC comes
// from the session, each sample's times and key flag from its facts.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "norvane.h"
#include "tools/mp4/byte_sink.h"
#include "tools/mp4/mp4_writer.h"
#include "tools/norvenc/exit_codes.h"
#include "tools/norvenc/frame_reader.h"
#include "tools/norvenc/mp4_from_facts.h"
#include "tools/norvenc/progress.h"
#include "tools/norvenc/run_outcome.h"
#include "tools/norvenc/stream_files.h"
#include "tools/norvenc/watched_calls.h"
#include "tools/norvenc/watchdog.h"

// What the MP4 track takes from the input besides the session's facts.
struct Mp4Input {
  int32_t width = 0;
  int32_t height = 0;
  Mp4Timing timing;
  int32_t aspectNum = 0;  // the pixel aspect; 0 when unknown
  int32_t aspectDen = 0;
};

class Mp4EncodeLoop {
 public:
  // output: a seekable file, opened by the caller.
  Mp4EncodeLoop(const EncoderOps2& ops, Watchdog& watchdog, FrameReader& input, OutputFile& output, Progress& progress);

  // Encodes up to maxFrames frames (-1: all). On a failure error says what
  // failed and what to do; the units collected before it are still written,
  // and the file is completed.
  ExitCode Run(const EncoderParams& params, const Mp4Input& track, int64_t maxFrames, std::string& error);

  const EncodeCounts& counts() const { return counts_; }

 private:
  // How a round of collecting ended.
  enum class Collected {
    kNothingYet,  // NORV_AGAIN: nothing more for now
    kEnded,       // NORV_END_OF_STREAM: every unit has been delivered
    kStopped,     // a failure: nothing more can come
  };

  bool OpenSession(const EncoderParams& params, std::string& error);
  void EncodeFrames(uint32_t frameSize, int64_t maxFrames, RunOutcome& outcome);
  // Hands one frame over with its time, collecting while the queue is full.
  void EncodeFrame(const std::vector<uint8_t>& frame, uint32_t frameSize, RunOutcome& outcome);
  // Ends the stream and collects the rest, also after a failure, so that
  // what was encoded reaches the file.
  void EndStream(RunOutcome& outcome);
  void CloseSession(RunOutcome& outcome);
  void FinishFile(RunOutcome& outcome);

  // Receives until the library has nothing more for now.
  Collected Collect(RunOutcome& outcome);
  // Writes the unit just received, starting the file before the first.
  void WriteUnit(RunOutcome& outcome);
  // The avcC and the track's head, once the session knows its sets.
  bool StartFile(RunOutcome& outcome);

  // "EncoderOps2.<call> answered NORV_X (n)" with the session's count of
  // lost frames and its last error, then the lines the call logged.
  std::string Failure(const std::string& what, int32_t answer);
  bool ReadSessionFacts(NorvSessionFacts& facts);

  const EncoderOps2& ops_;
  WatchedCalls calls_;
  FrameReader& input_;
  OutputFile& output_;
  Progress& progress_;
  Mp4Input track_;
  EncodeCounts counts_;
  NorvSession* session_ = nullptr;
  std::vector<uint8_t> buffer_;
  NorvFrameFacts facts_{};
  std::unique_ptr<mp4::StdioSink> sink_;
  std::unique_ptr<mp4::Mp4Writer> writer_;
  bool fileStarted_ = false;
  bool fileRefused_ = false;  // the track could not be started
  std::string outputError_;
};

// NORV_AGAIN as "NORV_AGAIN (4)"; an answer the header does not name as its number.
std::string AnswerName(int32_t answer);
