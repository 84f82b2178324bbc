// Feeds arbitrary bytes, behind the recording's magic, to the recording
// parser, which reads files users send: whatever it accepts must write back
// to exactly the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/recording/sample_recording.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file(recording::kMagic, recording::kMagic + sizeof recording::kMagic);
  file.insert(file.end(), data, data + size);
  std::vector<recording::Sample> samples;
  if (recording::ParseRecording(file.data(), file.size(), &samples) != recording::ParseResult::kOk) return 0;
  if (recording::SerializeRecording(samples) != file) std::abort();
  return 0;
}
