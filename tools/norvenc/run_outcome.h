// What a run of either encode loop ends with: its exit code and the failure
// that set it, and the steps of a run that both loops take alike.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/norvenc/exit_codes.h"
#include "tools/norvenc/frame_reader.h"

struct RunOutcome {
  ExitCode code = kExitOk;
  std::string failure;

  // Whether frames may still be handed over. A truncated input ends the
  // input, yet what was encoded is collected as after a clean end.
  bool ok() const { return code == kExitOk; }
  bool collecting() const { return code == kExitOk || code == kExitTruncated; }

  // A run reports its first failure; what fails after it is a consequence.
  void Fail(ExitCode failed, std::string why) {
    if (code != kExitOk) return;
    code = failed;
    failure = std::move(why);
  }
  // A failed output outweighs a truncated input: the frames before the cut
  // did not all reach it.
  void OutputFailed(const std::string& why) {
    if (!collecting()) return;
    code = kExitOutput;
    failure = why;
  }
};

// The next input frame; false at the end of the input or when it cannot be
// read (outcome then says why). framesTaken: the frames encoded before it.
bool ReadInputFrame(FrameReader& input, std::vector<uint8_t>& frame, uint64_t framesTaken, RunOutcome& outcome);
