/*
 * Reads one frame and sorts the result: true means a frame to encode, while false covers both the
 * end of the input, which leaves outcome untouched, and a failure recorded there.
 */
#include "tools/norvenc/run_outcome.h"

bool ReadInputFrame(FrameReader& input, std::vector<uint8_t>& frame, uint64_t framesTaken, RunOutcome& outcome) {
  const InputStatus status = input.ReadFrame(frame);
  if (status == InputStatus::kOk) return true;
  if (status == InputStatus::kEnd) return false;
  const std::string why = "input: " + input.error();
  if (status == InputStatus::kTruncated) {
    outcome.Fail(kExitTruncated,
                 why + "; the " + std::to_string(framesTaken) + " complete frames before it were encoded");
  } else {
    outcome.Fail(kExitInput, why);
  }
  return false;
}
