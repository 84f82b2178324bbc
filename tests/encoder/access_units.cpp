/*
 * Turns grabbed encoder samples into NAL units and groups those into access units. NalUnitsOf cuts
 * each sample from one start code to the next and, for slices, reads the first two header values,
 * which AccessUnitsOf then needs to see where a picture begins. Every unit keeps its start code,
 * so StreamOf can join the units again without adding anything.
 */
#include "tests/encoder/access_units.h"

#include <gtest/gtest.h>

namespace {

constexpr int kNalAud = 9;

// Reads the first ue(v) values of a slice after its NAL header, undoing
// emulation prevention on the way.
class SliceHeaderReader {
 public:
  SliceHeaderReader(const std::vector<uint8_t>& nal, size_t payload) : nal_(nal), next_(payload) {}

  int Ue() {
    int zeros = 0;
    while (zeros < 32 && !Bit()) ++zeros;
    uint32_t value = 0;
    for (int i = 0; i < zeros; ++i) value = (value << 1) | (Bit() ? 1u : 0u);
    // Exp-Golomb: as many bits follow the first 1 as there were zeros before it. The bits 00101
    // give zeros = 2 and value = 1, so the result is 4 - 1 + 1 = 4; a single 1 bit gives 0.
    return static_cast<int>((1u << zeros) - 1 + value);
  }

 private:
  bool Bit() {
    if (bitsLeft_ == 0) {
      if (next_ >= nal_.size()) return true;  // ends any code
      uint8_t byte = nal_[next_++];
      // In 00 00 03 the 3 is no payload, so the byte after it is taken instead and the run of
      // zeros starts over.
      if (zeros_ >= 2 && byte == 3 && next_ < nal_.size()) {
        byte = nal_[next_++];
        zeros_ = 0;
      }
      zeros_ = byte == 0 ? zeros_ + 1 : 0;
      current_ = byte;
      bitsLeft_ = 8;
    }
    --bitsLeft_;
    return (current_ >> bitsLeft_) & 1;
  }

  const std::vector<uint8_t>& nal_;
  size_t next_;
  uint8_t current_ = 0;
  int bitsLeft_ = 0;
  int zeros_ = 0;
};

// Where the start code at `at` ends, or 0 when there is none.
size_t StartCodeEnd(const std::vector<uint8_t>& bytes, size_t at) {
  if (at + 3 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 1) return at + 3;
  if (at + 4 <= bytes.size() && bytes[at] == 0 && bytes[at + 1] == 0 && bytes[at + 2] == 0 && bytes[at + 3] == 1) {
    return at + 4;
  }
  return 0;
}

// The next start code at or after `from`: 00 00 01, with the zero before it
// when there is one.
size_t NextStartCode(const std::vector<uint8_t>& bytes, size_t from) {
  for (size_t i = from; i + 3 <= bytes.size(); ++i) {
    // In 00 00 00 01 the match is at the second zero, and stepping back one gives the four-byte
    // code its first zero. The step never goes before `from`.
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) return i > from && bytes[i - 1] == 0 ? i - 1 : i;
  }
  return bytes.size();
}

bool IsSlice(int type) { return type == 1 || type == 5; }

}  // namespace

bool AccessUnit::idr() const {
  for (const SampleNalUnit& unit : units) {
    if (unit.type == 5) return true;
  }
  return false;
}

int AccessUnit::slices() const {
  int count = 0;
  for (const SampleNalUnit& unit : units) count += IsSlice(unit.type) ? 1 : 0;
  return count;
}

std::vector<SampleNalUnit> NalUnitsOf(const std::vector<GrabbedSample>& samples) {
  std::vector<SampleNalUnit> units;
  for (size_t s = 0; s < samples.size(); ++s) {
    const std::vector<uint8_t>& bytes = samples[s].bytes;
    size_t at = 0;
    if (StartCodeEnd(bytes, 0) == 0) {
      ADD_FAILURE() << "sample " << s << " does not begin with a start code";
      continue;
    }
    while (at < bytes.size()) {
      const size_t payload = StartCodeEnd(bytes, at);
      // Searching from behind the current start code makes each unit end after it began, so the
      // loop advances, and the next one begins at a start code again.
      const size_t end = NextStartCode(bytes, payload);
      SampleNalUnit unit;
      unit.sample = s;
      unit.startCodeBytes = payload - at;
      unit.type = payload < bytes.size() ? bytes[payload] & 31 : -1;
      unit.firstMb = -1;
      unit.sliceType = -1;
      if (IsSlice(unit.type)) {
        SliceHeaderReader header(bytes, payload + 1);
        unit.firstMb = header.Ue();
        unit.sliceType = header.Ue();
      }
      unit.bytes.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(end));
      units.push_back(std::move(unit));
      at = end;
    }
  }
  return units;
}

std::vector<AccessUnit> AccessUnitsOf(const std::vector<SampleNalUnit>& units) {
  std::vector<AccessUnit> aus;
  bool holdsSlice = false;
  for (const SampleNalUnit& unit : units) {
    // With types 7, 8, 5, 5, 1, where the second 5 has firstMb 150 and the 1 has firstMb 0, only
    // the 1 opens a second access unit.
    const bool startsPicture = unit.type == kNalAud || (holdsSlice && (!IsSlice(unit.type) || unit.firstMb == 0));
    if (aus.empty() || startsPicture) {
      aus.emplace_back();
      holdsSlice = false;
    }
    aus.back().units.push_back(unit);
    holdsSlice = holdsSlice || IsSlice(unit.type);
  }
  return aus;
}

std::vector<uint8_t> StreamOf(const std::vector<SampleNalUnit>& units) {
  std::vector<uint8_t> stream;
  for (const SampleNalUnit& unit : units) stream.insert(stream.end(), unit.bytes.begin(), unit.bytes.end());
  return stream;
}
