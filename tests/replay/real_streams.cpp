#include "tests/replay/real_streams.h"

#include <sstream>

#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"
#include "common/recording/sample_recording.h"
#include "tests/support/host_command.h"

const RealStream kRealStreams[] = {
    {"x264_aud_slices4", 176, 144, 12, 0, false},  {"x264_bpyramid", 176, 144, 12, 3, false},
    {"openh264_default", 176, 144, 12, 0, true},   {"openh264_prefix_slices2", 176, 144, 12, 0, true},
    {"openh264_sets_once", 176, 144, 12, 0, true}, {"openh264_temporal2", 176, 144, 12, 0, true},
    {"openh264_all_idr", 176, 144, 12, 0, true},   {"openh264_forced_idrs", 176, 144, 12, 0, true},
    {"openh264_restart", 176, 144, 12, 0, true},   {"sei_after_slices", 176, 144, 12, 0, true},
    {"zero_runs", 176, 144, 12, 0, true},
};
const size_t kRealStreamCount = sizeof kRealStreams / sizeof kRealStreams[0];

// From testrun/PROGRAM/TEST the two steps up lead to testrun/replay_streams.
std::string StreamFile(const RealStream& stream, const char* extension) {
  // The program runs in testrun/PROGRAM, each test in a folder below it.
  return std::string("../../replay_streams/") + stream.name + "." + extension;
}

std::vector<ReplayRow> ReplayRows(const Packaging* packagings, size_t count) {
  std::vector<ReplayRow> rows;
  for (size_t s = 0; s < kRealStreamCount; ++s) {
    for (size_t p = 0; p < count; ++p) {
      if (packagings[p].recording == nullptr || kRealStreams[s].recordedPerPicture) {
        rows.push_back({kRealStreams[s], packagings[p]});
      }
    }
  }
  return rows;
}

std::string ReplayProfile(const ReplayRow& row) {
  const char* file = row.packaging.recording != nullptr ? row.packaging.recording : "h264";
  std::string profile = "replay=" + StreamFile(row.stream, file);
  if (*row.packaging.profile != '\0') profile += std::string(",") + row.packaging.profile;
  return profile;
}

Bytes ReadBinaryFile(const std::string& path) {
  const std::string bytes = ReadTextFile(path);
  return Bytes(bytes.begin(), bytes.end());
}

namespace {

// ffprobe's lines "size=S|pos=P" (in whichever order), one per packet.
std::vector<Bytes> PacketsOf(const Bytes& stream, const std::string& listing) {
  std::vector<Bytes> units;
  std::istringstream lines(listing);
  std::string line;
  size_t expected = 0;
  while (std::getline(lines, line)) {
    // A field the line lacks stays -1 and so fails the check below.
    long long size = -1, pos = -1;
    std::istringstream fields(line);
    std::string field;
    while (std::getline(fields, field, '|')) {
      if (field.rfind("size=", 0) == 0) size = std::stoll(field.substr(5));
      if (field.rfind("pos=", 0) == 0) pos = std::stoll(field.substr(4));
    }
    // Packets must follow each other without gap or overlap: after size=700, pos=0 the next must
    // have pos=700. One bad line discards the whole listing.
    if (size <= 0 || pos < 0 || static_cast<size_t>(pos) != expected || static_cast<size_t>(pos + size) > stream.size())
      return {};
    units.emplace_back(stream.begin() + pos, stream.begin() + pos + size);
    expected = static_cast<size_t>(pos + size);
  }
  return expected == stream.size() ? units : std::vector<Bytes>{};
}

}  // namespace

std::vector<Bytes> GroundTruthAccessUnits(const RealStream& stream) {
  const Bytes whole = ReadBinaryFile(StreamFile(stream, "h264"));
  if (!stream.recordedPerPicture) {
    const Bytes listing = ReadBinaryFile(StreamFile(stream, "packets"));
    return PacketsOf(whole, std::string(listing.begin(), listing.end()));
  }
  const Bytes file = ReadBinaryFile(StreamFile(stream, "norvrec"));
  std::vector<recording::Sample> samples;
  if (recording::ParseRecording(file.data(), file.size(), &samples) != recording::ParseResult::kOk) return {};
  std::vector<Bytes> units;
  Bytes joined;
  for (recording::Sample& s : samples) {
    // The bytes are copied into joined before the next line moves them away.
    joined.insert(joined.end(), s.bytes.begin(), s.bytes.end());
    units.push_back(std::move(s.bytes));
  }
  return joined == whole ? units : std::vector<Bytes>{};
}

std::vector<Unit> UnitsOf(const Bytes& bytes) {
  std::vector<Unit> units;
  for (const h264::NalUnitSpan& span : h264::SplitNalUnits(bytes.data(), bytes.size())) {
    const size_t last = h264::UnitPayloadEnd(bytes.data(), span);
    // A unit with nothing left once its trailing zeros are gone has no header byte to read a type
    // from, so it is skipped.
    if (last == span.header) continue;
    units.push_back({h264::NalTypeOf(bytes[span.header]), span.startCodeBytes(),
                     Bytes(bytes.begin() + span.header, bytes.begin() + last)});
  }
  return units;
}

bool IsParameterSet(const Unit& unit) { return unit.type == h264::kNalSps || unit.type == h264::kNalPps; }
