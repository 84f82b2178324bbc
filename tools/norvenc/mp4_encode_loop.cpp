/*
 * Feeds pictures to an encoding session through the EncoderOps2 table and writes the access units
 * that come back into an MP4 file. Run opens the session, hands over frames, ends the stream,
 * closes the session and finishes the file, in that order; once the session is open, a failure
 * skips none of the closing steps. Units leave the library only in Collect, which fills buffer_
 * and facts_ for WriteUnit, and the first unit starts the file. Library failures go to the
 * RunOutcome at once, while output failures wait in outputError_ until FinishFile reports them.
 */
#include "tools/norvenc/mp4_encode_loop.h"

#include <windows.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "tools/norvenc/session_diagnosis.h"

namespace {

// How long norvenc keeps asking while the library answers NORV_AGAIN and
// nothing comes: the queue full with nothing to collect, or the end of the
// stream not reached. Longer than any bound of the library's own.
constexpr auto kNoProgressWait = std::chrono::seconds(10);
// The pause between two attempts while nothing arrives, so that waiting does not keep a core busy.
constexpr DWORD kPollMs = 5;
// A parameter-set record is a few dozen bytes; the library names the size
// it needs.
constexpr size_t kFirstSetsCapacity = 64;

}  // namespace

// A known answer gives its name with the number in brackets; any other gives the bare number, so
// an unexpected answer still shows up in the message.
std::string AnswerName(int32_t answer) {
  const char* name = nullptr;
  switch (answer) {
    case NORV_OK:
      name = "NORV_OK";
      break;
    case NORV_FAILED:
      name = "NORV_FAILED";
      break;
    case NORV_BUFFER_TOO_SMALL:
      name = "NORV_BUFFER_TOO_SMALL";
      break;
    case NORV_AGAIN:
      name = "NORV_AGAIN";
      break;
    case NORV_LOST:
      name = "NORV_LOST";
      break;
    case NORV_BAD_ARGUMENT:
      name = "NORV_BAD_ARGUMENT";
      break;
    case NORV_END_OF_STREAM:
      name = "NORV_END_OF_STREAM";
      break;
    default:
      return std::to_string(answer);
  }
  return std::string(name) + " (" + std::to_string(answer) + ")";
}

Mp4EncodeLoop::Mp4EncodeLoop(const EncoderOps2& ops, Watchdog& watchdog, FrameReader& input, OutputFile& output,
                             Progress& progress)
    : ops_(ops), calls_(watchdog), input_(input), output_(output), progress_(progress) {}

ExitCode Mp4EncodeLoop::Run(const EncoderParams& params, const Mp4Input& track, int64_t maxFrames, std::string& error) {
  // Must be set before OpenSession, which reads the frame duration from it.
  track_ = track;
  // Grown to whatever size the library asks for.
  buffer_.resize(65536);
  sink_ = std::make_unique<mp4::StdioSink>(output_.get());
  // The writer works on *sink_, so the sink has to exist first and stay as long as the writer is
  // used.
  writer_ = std::make_unique<mp4::Mp4Writer>(*sink_);
  if (!OpenSession(params, error)) return kExitSession;

  // Widened before multiplying: 32768 x 32768 x 3 is 3221225472, too much for int32_t, though the
  // halved result of 1610612736 fits uint32_t. The formula is exact for even sizes only.
  const uint32_t frameSize = static_cast<uint32_t>(static_cast<int64_t>(params.w) * params.h * 3 / 2);
  RunOutcome outcome;
  EncodeFrames(frameSize, maxFrames, outcome);
  EndStream(outcome);
  CloseSession(outcome);
  FinishFile(outcome);
  error = outcome.failure;
  return outcome.code;
}

bool Mp4EncodeLoop::OpenSession(const EncoderParams& params, std::string& error) {
  NorvOpenOptions options{};
  options.size = sizeof options;
  options.inputFormat = NORV_FORMAT_I420;
  options.frameDuration = track_.timing.frameDuration;
  const int32_t result = calls_.Watched(kSecondOpenName, [&] { return ops_.open(&session_, &params, &options); });
  // NORV_OK with a null session counts as a failure too, as every later call needs the handle.
  if (result == NORV_OK && session_ != nullptr) return true;
  // A failed open leaves no session to close.
  session_ = nullptr;
  // Failure() is no use here: it asks the session for its facts, and there is no session. The log
  // lines since the call are diagnosed instead.
  error = std::string(kSecondOpenName) + " answered " + AnswerName(result) + ": the encoding session did not open\n" +
          DiagnoseFailedOpening(params.w, params.h, calls_.ErrorsSinceMark());
  return false;
}

void Mp4EncodeLoop::EncodeFrames(uint32_t frameSize, int64_t maxFrames, RunOutcome& outcome) {
  std::vector<uint8_t> frame;
  // An output error ends the loop although the outcome is still ok at that point, as FinishFile
  // reports it later. With maxFrames 2, frames are read at framesIn 0 and 1, and the loop stops at
  // 2.
  while (outcome.ok() && outputError_.empty() &&
         (maxFrames < 0 || counts_.framesIn < static_cast<uint64_t>(maxFrames))) {
    if (!ReadInputFrame(input_, frame, counts_.framesIn, outcome)) return;
    EncodeFrame(frame, frameSize, outcome);
  }
}

void Mp4EncodeLoop::EncodeFrame(const std::vector<uint8_t>& frame, uint32_t frameSize, RunOutcome& outcome) {
  using Clock = std::chrono::steady_clock;
  // Computed once, before the retries: framesIn moves only when the frame is taken, so each
  // attempt carries the same time.
  const int64_t hostTime = HostTimeOfPicture(counts_.framesIn, track_.timing);
  Clock::time_point lastProgress = Clock::now();
  for (;;) {
    const int32_t result =
        calls_.Watched("EncoderOps2.encode", [&] { return ops_.encode(session_, frame.data(), frameSize, hostTime); });
    if (result == NORV_OK) {
      ++counts_.framesIn;
      // Collecting after each accepted frame keeps finished units from piling up in the library.
      Collect(outcome);
      return;
    }
    const std::string what = "EncoderOps2.encode for frame " + std::to_string(counts_.framesIn + 1);
    if (result != NORV_AGAIN) {
      outcome.Fail(kExitEncode, Failure(what, result));
      return;
    }
    // The queue is full: the frame was not taken. Collect, then hand the
    // same frame over again.
    const uint64_t before = counts_.framesOut;
    // kNothingYet alone does not mean all is well: after a single loss Collect goes on and can
    // still end with it, so the outcome and the output are checked as well.
    if (Collect(outcome) != Collected::kNothingYet || !outcome.ok() || !outputError_.empty()) return;
    // framesOut rises for each unit received, written or not, which makes it the sign that the
    // encoder is alive. A unit restarts the wait, and the frame is offered again without a pause.
    if (counts_.framesOut != before) {
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > kNoProgressWait) {
      outcome.Fail(kExitEncode, what + " kept answering " + AnswerName(NORV_AGAIN) +
                                    " (the frame queue is full) while nothing came to collect" + calls_.LoggedErrors());
      return;
    } else {
      Sleep(kPollMs);
    }
  }
}

void Mp4EncodeLoop::EndStream(RunOutcome& outcome) {
  using Clock = std::chrono::steady_clock;
  // A null picture of size 0 marks the end of the stream. Its time is the one the next picture
  // would have had, as framesIn already counts the last one taken.
  const int32_t result = calls_.Watched("EncoderOps2.encode", [&] {
    return ops_.encode(session_, nullptr, 0, HostTimeOfPicture(counts_.framesIn, track_.timing));
  });
  // Recorded without returning, so that units already encoded are still collected into the file.
  if (result != NORV_OK) outcome.Fail(kExitEncode, Failure("EncoderOps2.encode ending the stream", result));
  Clock::time_point lastProgress = Clock::now();
  for (;;) {
    const uint64_t before = counts_.framesOut;
    const Collected collected = Collect(outcome);
    // kEnded is the normal finish; kStopped means Collect has already recorded the failure. Either
    // way there is nothing more to ask for.
    if (collected != Collected::kNothingYet) return;
    if (counts_.framesOut != before) {
      lastProgress = Clock::now();
    } else if (Clock::now() - lastProgress > kNoProgressWait) {
      outcome.Fail(kExitEncode,
                   "EncoderOps2.receive answered " + AnswerName(NORV_AGAIN) + " for " +
                       std::to_string(std::chrono::duration_cast<std::chrono::seconds>(kNoProgressWait).count()) +
                       " s after the end of the stream, with " + std::to_string(counts_.framesOut) + " of " +
                       std::to_string(counts_.framesIn) + " frames out" + calls_.LoggedErrors());
      return;
    } else {
      Sleep(kPollMs);
    }
  }
}

// Empties the library's queue and tells why it stopped: kNothingYet when more may come, kEnded at
// the end of the stream, kStopped when asking again is pointless. A continue below asks again; a
// break leads to the failure after the switch.
Mp4EncodeLoop::Collected Mp4EncodeLoop::Collect(RunOutcome& outcome) {
  bool lostBefore = false;
  for (;;) {
    // Reset for each call so that a length from the previous unit cannot be taken for this one's.
    facts_ = NorvFrameFacts{};
    facts_.size = sizeof facts_;
    const int32_t result = calls_.Watched("EncoderOps2.receive", [&] {
      return ops_.receive(session_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), &facts_);
    });
    switch (result) {
      case NORV_OK:
        lostBefore = false;
        WriteUnit(outcome);
        progress_.Update(counts_);
        continue;
      case NORV_BUFFER_TOO_SMALL:
        // Grows only when the named length really exceeds the buffer: 90000 for a buffer of 65536
        // resizes it and asks again. A length that already fits would repeat the same call without
        // end, so it is treated as a failure.
        if (facts_.length > buffer_.size()) {
          buffer_.resize(facts_.length);
          continue;
        }
        break;
      case NORV_AGAIN:
        return Collected::kNothingYet;
      case NORV_END_OF_STREAM:
        return Collected::kEnded;
      case NORV_LOST:
        // Said once per loss; the session goes on. The same answer again
        // with nothing between would be asked for ever.
        outcome.Fail(kExitEncode, Failure("EncoderOps2.receive", result));
        if (lostBefore) return Collected::kStopped;
        lostBefore = true;
        continue;
      default:
        break;
    }
    outcome.Fail(kExitEncode, Failure("EncoderOps2.receive (length " + std::to_string(facts_.length) +
                                          " for a buffer of " + std::to_string(buffer_.size()) + ")",
                                      result));
    return Collected::kStopped;
  }
}

void Mp4EncodeLoop::WriteUnit(RunOutcome& outcome) {
  // Counted before the checks below, so units that are not written still count as delivered and as
  // progress.
  ++counts_.framesOut;
  if (!outputError_.empty() || fileRefused_) return;
  if (!fileStarted_ && !StartFile(outcome)) {
    // A file started later would lack the units before: none is written.
    fileRefused_ = true;
    return;
  }
  const mp4::WriteStatus status = writer_->Add(SampleOfFrame(buffer_.data(), facts_, track_.timing));
  // A failed write goes to outputError_, which stops the intake of frames. A unit the writer
  // refuses goes to the outcome instead, as an encoding failure rather than an output one.
  if (status == mp4::WriteStatus::SinkFailed) {
    outputError_ = "cannot write to " + output_.name() + ": " + std::strerror(errno);
  } else if (status != mp4::WriteStatus::Ok) {
    // The writer left the file as it was: the facts are the library's fault.
    outcome.Fail(kExitEncode, "access unit " + std::to_string(facts_.decodeIndex) + " (pts " +
                                  std::to_string(facts_.pts) + ", dts " + std::to_string(facts_.dts) +
                                  ") cannot go into the MP4 file: " + mp4::WriteStatusText(status));
  }
  counts_.bytesOut = writer_->bytes();
}

bool Mp4EncodeLoop::StartFile(RunOutcome& outcome) {
  std::vector<uint8_t> avcC(kFirstSetsCapacity);
  int32_t result = NORV_OK;
  // Allows three growths, thus four calls at most. If 64 bytes are too few and 80 are asked for,
  // the second call gets 80 and the vector is trimmed to the length returned.
  for (int growths = 0;; ++growths) {
    uint32_t length = 0;
    result = calls_.Watched("EncoderOps2.getParameterSets", [&] {
      return ops_.getParameterSets(session_, NORV_SETS_AVCC, avcC.data(), static_cast<uint32_t>(avcC.size()), &length);
    });
    // The length is checked even on NORV_OK: resizing to a larger one would pad the record with
    // zero bytes the library never wrote.
    if (result == NORV_OK && length <= avcC.size()) {
      avcC.resize(length);
      break;
    }
    if (result != NORV_BUFFER_TOO_SMALL || length <= avcC.size() || growths == 3) {
      // The sets are known once the first unit has come, at the latest.
      outcome.Fail(kExitEncode,
                   Failure("EncoderOps2.getParameterSets for the avcC, after the first access unit,", result));
      return false;
    }
    avcC.resize(length);
  }
  NorvSessionFacts session{};
  // Facts that could not be read are replaced by zeros as a whole, so the track is never described
  // by half-filled ones; the input's own size is passed along as well.
  if (!ReadSessionFacts(session)) session = NorvSessionFacts{};
  const mp4::WriteStatus status = writer_->Begin(
      TrackOfSession(avcC, session, track_.width, track_.height, track_.timing, track_.aspectNum, track_.aspectDen));
  if (status == mp4::WriteStatus::SinkFailed) {
    outputError_ = "cannot write to " + output_.name() + ": " + std::strerror(errno);
    return false;
  }
  if (status != mp4::WriteStatus::Ok) {
    outcome.Fail(kExitEncode, "the session's avcC of " + std::to_string(avcC.size()) + " bytes and picture size " +
                                  std::to_string(session.width) + "x" + std::to_string(session.height) +
                                  " describe no MP4 track: " + mp4::WriteStatusText(status));
    return false;
  }
  // Set only once Begin has succeeded, as FinishFile relies on it to decide whether there is a
  // file to finish.
  fileStarted_ = true;
  return true;
}

void Mp4EncodeLoop::CloseSession(RunOutcome& outcome) {
  // Both failures below quote only the log, not Failure(), because the session's facts can no
  // longer be asked for once it is closed.
  const int32_t result = calls_.Watched("EncoderOps2.close", [&] { return ops_.close(session_); });
  // After LOST the session is closed all the same, and its facts are gone
  // with it: the log says why.
  if (result == NORV_LOST) {
    outcome.Fail(kExitEncode, "EncoderOps2.close answered " + AnswerName(result) +
                                  ": frames were lost; the session is closed" + calls_.LoggedErrors());
  } else if (result != NORV_OK) {
    outcome.Fail(kExitEncode, "EncoderOps2.close answered " + AnswerName(result) + ": the graph could not be stopped" +
                                  calls_.LoggedErrors());
  }
  // Cleared whatever the answer was, so a close that failed is not tried again.
  session_ = nullptr;
}

void Mp4EncodeLoop::FinishFile(RunOutcome& outcome) {
  // Skipped when no file was started or a write has already failed; in the latter case the first
  // error is kept.
  if (fileStarted_ && outputError_.empty() && writer_->Finish() != mp4::WriteStatus::Ok)
    outputError_ = "cannot write to " + output_.name() + ": " + std::strerror(errno);
  // Read after Finish so that the total includes what finishing adds.
  counts_.bytesOut = writer_->bytes();
  std::string closeError;
  // The output is closed even after an error, but a close error is kept only when there is no
  // earlier one, which is nearer to the cause.
  if (!output_.Close(closeError) && outputError_.empty()) outputError_ = closeError;
  if (!outputError_.empty()) outcome.OutputFailed(outputError_);
}

std::string Mp4EncodeLoop::Failure(const std::string& what, int32_t answer) {
  // Read before the facts are asked for, which marks the log anew.
  const std::string logged = calls_.LoggedErrors();
  std::string text = what + " answered " + AnswerName(answer);
  NorvSessionFacts facts{};
  // The facts are an extra: if they cannot be read, the message still has the answer and the log
  // lines. This needs an open session, so it has to run before CloseSession.
  if (ReadSessionFacts(facts)) {
    if (answer == NORV_LOST) text += ": " + std::to_string(facts.framesLost) + " frames lost in all";
    if (facts.lastError[0] != '\0') text += " (the session's last error: " + std::string(facts.lastError) + ")";
  }
  return text + logged;
}

bool Mp4EncodeLoop::ReadSessionFacts(NorvSessionFacts& facts) {
  facts = NorvSessionFacts{};
  facts.size = sizeof facts;
  const int32_t result =
      calls_.Watched("EncoderOps2.getSessionFacts", [&] { return ops_.getSessionFacts(session_, &facts); });
  // A library that wrote no terminator leaves no text to trust past the array.
  facts.lastError[sizeof facts.lastError - 1] = '\0';
  return result == NORV_OK;
}
