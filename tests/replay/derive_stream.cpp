// Streams the replay tests derive from openh264_encode's recordings (one
// sample per access unit, the ground truth), each written as Annex B and as
// a recording of the same samples:
//   derive_stream join A.norvrec B.norvrec OUT.h264 OUT.norvrec
//       B after A, as from an encoder that restarted: B's pictures and times
//       follow A's
//   derive_stream sei-after-slices IN.norvrec OUT.h264 OUT.norvrec
//       a delimiter first in every access unit and an SEI after its last slice
//   derive_stream zero-runs N IN.norvrec OUT.h264 OUT.norvrec
//       N zero bytes before every sample
//   derive_stream latency K IN.norvrec OUT.norvrec
//       the same samples, each delivered K pictures later
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"
#include "common/recording/sample_recording.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Samples = std::vector<recording::Sample>;

const Bytes kDelimiter{0, 0, 0, 1, 0x09, 0xF0};
// user_data_unregistered: payload type 5, 16 bytes of UUID, no further data.
const Bytes kSei{0,    0,    0,    1,    0x06, 0x05, 0x10, 0x4E, 0x6F, 0x72, 0x76, 0x61,
                 0x6E, 0x65, 0x20, 0x53, 0x45, 0x49, 0x20, 0x74, 0x61, 0x69, 0x6C, 0x80};

bool Read(const std::string& path, Samples& samples) {
  std::ifstream in(path, std::ios::binary);
  const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (recording::ParseRecording(file.data(), file.size(), &samples) == recording::ParseResult::kOk) return true;
  std::fprintf(stderr, "derive_stream: %s is no recording\n", path.c_str());
  return false;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out) return true;
  std::fprintf(stderr, "derive_stream: cannot write %s\n", path.c_str());
  return false;
}

bool WriteBoth(const Samples& samples, const std::string& stream, const std::string& truth) {
  Bytes joined;
  for (const recording::Sample& s : samples) joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
  return Write(stream, joined) && Write(truth, recording::SerializeRecording(samples));
}

Samples Join(Samples a, const Samples& b) {
  const uint32_t pictures = a.empty() ? 0 : a.back().after;
  const int64_t time = a.empty() ? 0 : a.back().stop;
  for (recording::Sample s : b) {
    s.after += pictures;
    s.start += time;
    s.stop += time;
    a.push_back(std::move(s));
  }
  return a;
}

bool IsPictureData(int type) {
  h264::NalRole role = h264::RoleOfType(type);
  return role == h264::NalRole::Slice || role == h264::NalRole::PictureData;
}

Samples SeiAfterSlices(Samples samples) {
  for (recording::Sample& s : samples) {
    size_t afterSlices = 0;
    for (const h264::NalUnitSpan& unit : h264::SplitNalUnits(s.bytes.data(), s.bytes.size())) {
      if (IsPictureData(h264::NalTypeOf(s.bytes[unit.header]))) afterSlices = unit.end;
    }
    s.bytes.insert(s.bytes.begin() + static_cast<long>(afterSlices), kSei.begin(), kSei.end());
    s.bytes.insert(s.bytes.begin(), kDelimiter.begin(), kDelimiter.end());
  }
  return samples;
}

Samples ZeroRuns(Samples samples, size_t zeros) {
  for (recording::Sample& s : samples) s.bytes.insert(s.bytes.begin(), zeros, 0);
  return samples;
}

Samples Later(Samples samples, uint32_t pictures) {
  for (recording::Sample& s : samples) s.after += pictures;
  return samples;
}

int Usage() {
  std::fprintf(stderr,
               "usage: derive_stream join A.norvrec B.norvrec OUT.h264 OUT.norvrec\n"
               "       derive_stream sei-after-slices IN.norvrec OUT.h264 OUT.norvrec\n"
               "       derive_stream zero-runs N IN.norvrec OUT.h264 OUT.norvrec\n"
               "       derive_stream latency K IN.norvrec OUT.norvrec\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> a(argv + 1, argv + argc);
  Samples first, second;
  if (a.size() == 5 && a[0] == "join") {
    if (!Read(a[1], first) || !Read(a[2], second)) return 1;
    return WriteBoth(Join(first, second), a[3], a[4]) ? 0 : 1;
  }
  if (a.size() == 4 && a[0] == "sei-after-slices") {
    if (!Read(a[1], first)) return 1;
    return WriteBoth(SeiAfterSlices(first), a[2], a[3]) ? 0 : 1;
  }
  if (a.size() == 5 && a[0] == "zero-runs") {
    if (!Read(a[2], first)) return 1;
    return WriteBoth(ZeroRuns(first, std::strtoul(a[1].c_str(), nullptr, 10)), a[3], a[4]) ? 0 : 1;
  }
  if (a.size() == 4 && a[0] == "latency") {
    if (!Read(a[2], first)) return 1;
    const auto pictures = static_cast<uint32_t>(std::strtoul(a[1].c_str(), nullptr, 10));
    return Write(a[3], recording::SerializeRecording(Later(first, pictures))) ? 0 : 1;
  }
  return Usage();
}
