/*
 * Examines coded streams in two independent ways: a small parser reads the slice syntax bit by
 * bit, and ffmpeg and ffprobe, run through the shell, judge the stream as a whole. For the parser,
 * Unescape strips the emulation bytes and BitReader walks over what is left; ParseSlice needs the
 * frame_num width that ParseLog2MaxFrameNum takes from the SPS. For the tools, the units kept by
 * NalCollector are joined by StreamBytes and written to a file in the test's folder. Malformed
 * slices and failing tools are reported as test failures of the running test.
 */
#include "h264_stream_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// RBSP of a NAL unit (after start code and header): 00 00 03 loses the 03.
std::vector<uint8_t> Unescape(const std::vector<uint8_t>& nal) {
  std::vector<uint8_t> out;
  int zeros = 0;
  // The first five bytes are the four-byte start code and the NAL header.
  for (size_t i = 5; i < nal.size(); ++i) {
    const uint8_t b = nal[i];
    if (zeros >= 2 && b == 3) {
      // The count starts afresh after a dropped 03, so 00 00 03 00 00 03 loses both of them.
      zeros = 0;
      continue;
    }
    out.push_back(b);
    zeros = b == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Reads bits highest first. It keeps a reference, so the vector must outlive the reader. Reading
// past the end yields zero bits and sets a flag that stays set, which lets callers read on and
// check Overrun() once at the end.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& data) : data_(data) {}

  bool Bit() {
    if (pos_ >= data_.size() * 8) {
      overrun_ = true;
      return false;
    }
    const bool bit = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return bit;
  }
  uint32_t Bits(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | (Bit() ? 1u : 0u);
    return v;
  }
  // Counts the zeros up to the first 1, which the loop itself consumes, then reads as many bits
  // again: 00101 has two zeros, so the result is 3 + 1 = 4.
  uint32_t Ue() {
    int zeros = 0;
    while (!Bit() && !overrun_ && zeros < 32) ++zeros;
    return ((1u << zeros) - 1) + Bits(zeros);
  }
  // Odd codes are positive, even ones zero or negative: 3 gives 2, 4 gives -2.
  int32_t Se() {
    const uint32_t k = Ue();
    return (k & 1) ? static_cast<int32_t>((k + 1) / 2) : -static_cast<int32_t>(k / 2);
  }
  bool Aligned() const { return pos_ % 8 == 0; }
  void SkipBytes(size_t n) {
    pos_ += n * 8;
    // Landing exactly on the end is no overrun, as nothing beyond it was needed.
    overrun_ = overrun_ || pos_ > data_.size() * 8;
  }
  size_t BitsLeft() const { return pos_ >= data_.size() * 8 ? 0 : data_.size() * 8 - pos_; }
  bool Overrun() const { return overrun_; }

 private:
  const std::vector<uint8_t>& data_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

}  // namespace

bool NalCollector::OnNal(const uint8_t* data, size_t size, int nalType) {
  // Refused calls count too, so refuseFromCall is compared with all calls made so far, not with
  // the units kept.
  const int call = calls++;
  if (refuseFromCall >= 0 && call >= refuseFromCall) return false;
  nals.push_back({nalType, std::vector<uint8_t>(data, data + size)});
  return true;
}

// Holds for profiles such as Baseline and Main, where log2_max_frame_num_minus4 directly follows
// the SPS id; the High profiles put chroma fields between them.
int ParseLog2MaxFrameNum(const std::vector<uint8_t>& spsNal) {
  const std::vector<uint8_t> rbsp = Unescape(spsNal);
  BitReader bits(rbsp);
  bits.Bits(24);  // profile, constraints, level
  bits.Ue();      // seq_parameter_set_id
  return static_cast<int>(bits.Ue()) + 4;
}

bool ParseSlice(const std::vector<uint8_t>& nal, int log2MaxFrameNum, int totalMbs, ParsedSlice& out) {
  if (nal.size() < 6) {
    ADD_FAILURE() << "slice NAL of " << nal.size() << " bytes";
    return false;
  }
  // The header byte holds nal_ref_idc in bits 5 and 6 and the type in the low five: 0x65 is type 5
  // with nal_ref_idc 3.
  const int type = nal[4] & 31;
  out.idr = type == 5;
  out.nalRefIdc = (nal[4] >> 5) & 3;
  const std::vector<uint8_t> rbsp = Unescape(nal);
  BitReader bits(rbsp);
  const uint32_t firstMb = bits.Ue();
  const uint32_t sliceType = bits.Ue();
  const uint32_t ppsId = bits.Ue();
  // frame_num has no length of its own in the slice. With a wrong width every field after it would
  // be read from the wrong place.
  out.frameNum = bits.Bits(log2MaxFrameNum);
  if (out.idr) out.idrPicId = bits.Ue();
  // The fields must be read in stream order, even those that are only checked. P slices carry
  // their reference flags here, IDR slices the two marking flags.
  if (!out.idr) {
    EXPECT_FALSE(bits.Bit()) << "num_ref_idx_active_override_flag";
    EXPECT_FALSE(bits.Bit()) << "ref_pic_list_modification_flag_l0";
    EXPECT_FALSE(bits.Bit()) << "adaptive_ref_pic_marking_mode_flag";
  } else {
    EXPECT_FALSE(bits.Bit()) << "no_output_of_prior_pics_flag";
    EXPECT_FALSE(bits.Bit()) << "long_term_reference_flag";
  }
  const int32_t qpDelta = bits.Se();
  const uint32_t deblocking = bits.Ue();
  EXPECT_EQ(firstMb, 0u);
  EXPECT_EQ(sliceType, out.idr ? 7u : 5u);
  EXPECT_EQ(ppsId, 0u);
  EXPECT_EQ(qpDelta, 0);
  EXPECT_EQ(deblocking, 1u) << "disable_deblocking_filter_idc";

  const uint32_t expectedMbType = out.idr ? 25 : 30;
  int mb = 0;
  while (mb < totalMbs && !bits.Overrun()) {
    if (!out.idr) {
      const int run = static_cast<int>(bits.Ue());
      out.skipped += run;
      mb += run;
      // A skip run can reach the end of the picture, and then no mb_type follows. With 943
      // macroblocks and only number 0 coded, the runs are 0 and 942.
      if (mb >= totalMbs) break;
    }
    const uint32_t mbType = bits.Ue();
    if (mbType != expectedMbType) {
      ADD_FAILURE() << "mb_type " << mbType << " at macroblock " << mb;
      return false;
    }
    while (!bits.Aligned()) {
      if (bits.Bit()) {
        ADD_FAILURE() << "pcm_alignment_zero_bit is 1 at macroblock " << mb;
        return false;
      }
    }
    // One I_PCM macroblock is 256 luma and twice 64 chroma bytes.
    bits.SkipBytes(384);
    out.pcmMbs.push_back(mb++);
  }
  // A skip run that goes past the last macroblock ends the loop too, so the count must match
  // exactly.
  if (bits.Overrun() || mb != totalMbs) {
    ADD_FAILURE() << "slice data ends after " << mb << " of " << totalMbs << " macroblocks";
    return false;
  }
  // rbsp_slice_trailing_bits, and nothing after them.
  const size_t left = bits.BitsLeft();
  // The order matters: Bit() takes the stop bit, then the rest of the byte must be zero. Five bits
  // left must read 10000.
  if (left == 0 || left > 8 || !bits.Bit() || bits.Bits(static_cast<int>(left - 1)) != 0) {
    ADD_FAILURE() << "bad trailing bits (" << left << " bits left)";
    return false;
  }
  return true;
}

// This is the first field of the slice header, so no SPS is needed and any slice type will do.
uint32_t FirstMbInSlice(const std::vector<uint8_t>& nal) {
  const std::vector<uint8_t> rbsp = Unescape(nal);
  BitReader bits(rbsp);
  return bits.Ue();
}

std::vector<uint8_t> StreamBytes(const std::vector<CollectedNal>& nals) {
  std::vector<uint8_t> out;
  for (const CollectedNal& nal : nals) out.insert(out.end(), nal.bytes.begin(), nal.bytes.end());
  return out;
}

// Must be called while a test runs. The folder is emptied first, so a second call in the same test
// removes what the first one held. Names of parameterized tests contain '/', which would otherwise
// make nested folders.
std::string TestFolder() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("h264_") + info->test_suite_name() + "_" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  std::filesystem::remove_all(name);
  std::filesystem::create_directories(name);
  return name;
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string RunCommand(const std::string& command, int* status) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) {
    *status = -1;
    return output;
  }
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  *status = pclose(pipe);
  return output;
}

std::vector<uint8_t> DecodeWithFfmpeg(const std::string& streamPath, const std::string& outPath) {
  int status = 0;
  // The paths stand in single quotes and so must not contain one. The error stream is joined to
  // the output so that the messages can be checked.
  const std::string errors = RunCommand("/usr/bin/ffmpeg -nostdin -y -v error -f h264 -i '" + streamPath +
                                            "' -f rawvideo -pix_fmt yuv420p '" + outPath + "' 2>&1",
                                        &status);
  EXPECT_EQ(status, 0) << "ffmpeg: " << errors;
  // ffmpeg can conceal damage and still exit with 0, so its messages must be empty as well.
  EXPECT_EQ(errors, "") << "ffmpeg reported errors";
  if (status != 0) return {};
  return ReadFile(outPath);
}

std::vector<int> KeyFramesWithFfprobe(const std::string& streamPath) {
  int status = 0;
  const std::string out = RunCommand(
      "/usr/bin/ffprobe -v error -select_streams v -show_frames "
      "-show_entries frame=key_frame -of csv '" +
          streamPath + "'",
      &status);
  EXPECT_EQ(status, 0);
  std::vector<int> keys;
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // "frame,1"
    const size_t comma = line.find(',');
    if (comma != std::string::npos) keys.push_back(std::stoi(line.substr(comma + 1)));
  }
  return keys;
}

std::string PictureTypesWithFfprobe(const std::string& streamPath) {
  int status = 0;
  const std::string out = RunCommand(
      "/usr/bin/ffprobe -v error -select_streams v -show_entries frame=pict_type "
      "-of csv=p=0 '" +
          streamPath + "'",
      &status);
  EXPECT_EQ(status, 0);
  std::string types;
  for (char c : out) {
    // Dropping the line ends turns one letter per line into one string, such as "IBBP".
    if (c != '\n' && c != '\r') types.push_back(c);
  }
  return types;
}

std::string StreamEntryWithFfprobe(const std::string& streamPath, const std::string& entry) {
  int status = 0;
  std::string out = RunCommand("/usr/bin/ffprobe -v error -select_streams v:0 -show_entries stream=" + entry +
                                   " -of default=noprint_wrappers=1:nokey=1 '" + streamPath + "'",
                               &status);
  EXPECT_EQ(status, 0);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}
