#include "tools/norvenc/encode_loop.h"

#include <windows.h>

#include <chrono>

#include "tools/norvenc/session_diagnosis.h"

namespace {

// After the end of the stream each empty answer stops the graph and takes
// about 100 ms; a frame may still come right after one.
constexpr int kEmptyAnswersAfterEnd = 3;
// How long to keep asking while fewer frames came out than went in.
constexpr auto kLateFrameWait = std::chrono::seconds(2);
// The first empty answer after the end of the stream stops the graph, so the
// frames still inside the encoder are waited for first, this long at most
// after the last delivery.
constexpr auto kCatchUpWait = std::chrono::seconds(1);
constexpr DWORD kCatchUpPollMs = 5;

}  // namespace

EncodeLoop::EncodeLoop(const EncoderOps& ops, Watchdog& watchdog, FrameReader& input, OutputFile& output,
                       Progress& progress)
    : ops_(ops), calls_(watchdog), input_(input), output_(output), progress_(progress) {}

bool EncodeLoop::Write(const uint8_t* data, size_t n) {
  if (!outputError_.empty()) return false;
  if (output_.Write(data, n, outputError_)) {
    counts_.bytesOut = output_.bytes();
    return true;
  }
  return false;
}

bool EncodeLoop::WriteParameterSets(std::string& error) {
  // Start small: the library names the size it needs.
  std::vector<uint8_t> sets(16);
  uint32_t length = 0;
  for (int growths = 0;; ++growths) {
    length = static_cast<uint32_t>(sets.size());
    Watched("NORVGetSPSPPS", [&] { return ops_.getSpsPps(nullptr, sets.data(), &length); });
    if (length <= sets.size()) break;
    if (growths == 3) {
      error = "NORVGetSPSPPS keeps asking for a larger buffer (" + std::to_string(length) + " bytes)" + LoggedErrors();
      return false;
    }
    sets.resize(length);
  }
  if (length == 0) {
    error = "NORVGetSPSPPS delivered no parameter sets after NORVInit" + LoggedErrors();
    return false;
  }
  Write(sets.data(), length);
  return true;
}

bool EncodeLoop::FetchFrame(bool& delivered, std::string& error) {
  delivered = false;
  for (;;) {
    uint32_t length = static_cast<uint32_t>(buffer_.size());
    int32_t hasHeader = 0;
    const int32_t result = Watched("NORVGetEncodedFrame",
                                   [&] { return ops_.getEncodedFrame(nullptr, buffer_.data(), &length, &hasHeader); });
    if (result == NORV_BUFFER_TOO_SMALL && length > buffer_.size()) {
      buffer_.resize(length);
      continue;
    }
    if (result != NORV_OK) {
      error = "NORVGetEncodedFrame answered " + std::to_string(result) + " (length " + std::to_string(length) +
              " for a buffer of " + std::to_string(buffer_.size()) + ")" + LoggedErrors();
      return false;
    }
    if (length == 0) return true;
    delivered = true;
    ++counts_.framesOut;
    // A frame with the header flag already begins with SPS and PPS.
    Write(buffer_.data(), length);
    return true;
  }
}

bool EncodeLoop::Drain(std::string& error) {
  bool delivered = true;
  while (delivered) {
    if (!FetchFrame(delivered, error)) return false;
    progress_.Update(counts_);
  }
  return true;
}

bool EncodeLoop::CatchUp(std::string& error) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastDelivery = Clock::now();
  // The splitter keeps the newest frame until the next one begins, so one
  // frame stays behind until the end of the stream.
  while (counts_.framesOut + 1 < counts_.framesIn && Clock::now() - lastDelivery < kCatchUpWait) {
    bool delivered = false;
    if (!FetchFrame(delivered, error)) return false;
    progress_.Update(counts_);
    if (delivered)
      lastDelivery = Clock::now();
    else
      Sleep(kCatchUpPollMs);
  }
  return true;
}

bool EncodeLoop::DrainAfterEnd(std::string& error) {
  using Clock = std::chrono::steady_clock;
  Clock::time_point lastDelivery = Clock::now();
  int empty = 0;
  for (;;) {
    bool delivered = false;
    if (!FetchFrame(delivered, error)) return false;
    progress_.Update(counts_);
    if (delivered) {
      empty = 0;
      lastDelivery = Clock::now();
      continue;
    }
    ++empty;
    const bool allOut = counts_.framesOut >= counts_.framesIn;
    if (empty >= kEmptyAnswersAfterEnd && (allOut || Clock::now() - lastDelivery > kLateFrameWait)) return true;
  }
}

ExitCode EncodeLoop::Run(const EncoderParams& params, bool globalHeader, int64_t maxFrames, std::string& error) {
  // Grown to whatever size the library asks for (result 2).
  buffer_.resize(65536);
  if (!OpenSession(params, error)) return kExitSession;

  const uint32_t frameSize = static_cast<uint32_t>(static_cast<int64_t>(params.w) * params.h * 3 / 2);
  RunOutcome outcome;
  std::string why;
  if (globalHeader && !WriteParameterSets(why)) outcome.Fail(kExitEncode, why);
  EncodeFrames(frameSize, maxFrames, outcome);
  EndStream(outcome);
  CloseSession(outcome);
  CloseOutput(outcome);
  error = outcome.failure;
  return outcome.code;
}

bool EncodeLoop::OpenSession(const EncoderParams& params, std::string& error) {
  void* token = nullptr;
  const int32_t result = Watched("NORVInit", [&] { return ops_.init(&token, &params); });
  if (result == NORV_OK) return true;
  const std::vector<std::string> logged = calls_.ErrorsSinceMark();
  // A failed opening is not undone by itself.
  Watched("NORVClose", [&] { return ops_.close(); });
  error = "NORVInit failed (answered " + std::to_string(result) + "): the encoding session did not open\n" +
          DiagnoseFailedOpening(params.w, params.h, logged);
  return false;
}

void EncodeLoop::EncodeFrames(uint32_t frameSize, int64_t maxFrames, RunOutcome& outcome) {
  std::vector<uint8_t> frame;
  while (outcome.ok() && outputError_.empty() &&
         (maxFrames < 0 || counts_.framesIn < static_cast<uint64_t>(maxFrames))) {
    if (!ReadInputFrame(input_, frame, counts_.framesIn, outcome)) return;
    EncodeFrame(frame, frameSize, outcome);
  }
}

void EncodeLoop::EncodeFrame(const std::vector<uint8_t>& frame, uint32_t frameSize, RunOutcome& outcome) {
  const int32_t result = Watched("NORVEncode", [&] { return ops_.encode(nullptr, nullptr, frame.data(), frameSize); });
  if (result != NORV_OK) {
    outcome.Fail(kExitEncode, "NORVEncode answered " + std::to_string(result) + " for frame " +
                                  std::to_string(counts_.framesIn + 1) + LoggedErrors());
    return;
  }
  ++counts_.framesIn;
  std::string why;
  if (!Drain(why)) outcome.Fail(kExitEncode, why);
}

void EncodeLoop::EndStream(RunOutcome& outcome) {
  std::string why;
  if (outcome.collecting() && !CatchUp(why)) outcome.Fail(kExitEncode, why);
  Watched("NORVEncode", [&] { return ops_.encode(nullptr, nullptr, nullptr, 0); });
  why.clear();
  if (!DrainAfterEnd(why)) outcome.Fail(kExitEncode, why);
}

void EncodeLoop::CloseSession(RunOutcome& outcome) {
  const int32_t result = Watched("NORVClose", [&] { return ops_.close(); });
  if (result != NORV_OK) {
    outcome.Fail(kExitEncode,
                 "NORVClose answered " + std::to_string(result) + ": the graph could not be stopped" + LoggedErrors());
  }
}

void EncodeLoop::CloseOutput(RunOutcome& outcome) {
  std::string closeError;
  if (!output_.Close(closeError) && outputError_.empty()) outputError_ = closeError;
  if (!outputError_.empty()) outcome.OutputFailed(outputError_);
}
