/*
 * Runs the lossless coder over a moving pattern, gathers its NAL units picture by picture, and
 * lays them out again as recorded samples with the chosen framing, stamps and latency.
 * CodedPictures fills the access units through a sink that needs BeginPicture ahead of the frame
 * it receives. Package reads those units without changing them, so one coded stream can serve many
 * packagings. Apart from that path, Written turns a field-writing function into a single NAL unit,
 * and PocSps and HandSlice build on it for streams put together by hand.
 */
#include "tests/norvdiag/sample_lists.h"

#include "encoder/h264/bit_writer.h"
#include "encoder/h264/lossless_h264_encoder.h"
#include "tests/h264/test_pattern.h"

namespace norvdiag_test {

namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class AccessUnitSink : public NalSink {
 public:
  explicit AccessUnitSink(std::vector<AccessUnit>& units) : units_(units) {}
  // Must run before the frame is encoded: OnNal appends to the last access unit, and back() on an
  // empty list is undefined.
  void BeginPicture() { units_.emplace_back(); }
  bool OnNal(const uint8_t* data, size_t size, int) override {
    units_.back().emplace_back(data, data + size);
    return true;
  }

 private:
  std::vector<AccessUnit>& units_;
};

// Relies on the 4-byte start code, which puts the NAL header at index 4; its low five bits are the
// type, so 0x65 gives 5.
int NalType(const Nal& nal) { return nal[4] & 0x1F; }

// The writer is a plain function pointer, so the lambdas passed in cannot capture; their values
// travel through the fields array instead.
Nal Written(int nalHeader, void (*write)(BitWriter&, const uint32_t*), const uint32_t* fields) {
  uint8_t rbsp[64] = {};
  BitWriter bits(rbsp, sizeof rbsp);
  write(bits, fields);
  bits.PutTrailingBits();
  Nal nal = {0, 0, 0, 1, static_cast<uint8_t>(nalHeader)};
  nal.insert(nal.end(), rbsp, rbsp + bits.Size());
  return nal;
}

}  // namespace

std::vector<AccessUnit> CodedPictures(int pictures, int idrPeriod) {
  std::vector<AccessUnit> units;
  LosslessH264Encoder coder;
  H264StreamConfig config;
  config.width = kWidth;
  config.height = kHeight;
  config.idrPeriod = idrPeriod;
  coder.Configure(config);
  AccessUnitSink sink(units);
  for (int i = 0; i < pictures; ++i) {
    std::vector<uint8_t> frame = MovingPatternFrame(kWidth, kHeight, i);
    sink.BeginPicture();
    coder.EncodeFrame(frame.data(), frame.size(), sink);
  }
  return units;
}

std::vector<norvdiag::RecordedSample> Package(const std::vector<AccessUnit>& units, const Packaging& p) {
  const Nal delimiter = {0, 0, 0, 1, 0x09, 0xF0};
  const Nal sei = {0, 0, 0, 1, 0x06, 0x05, 0x01, 0x00, 0x80};
  std::vector<norvdiag::RecordedSample> samples;
  const int total = static_cast<int>(units.size());
  for (int i = 0; i < total; ++i) {
    AccessUnit unit;
    if (p.delimiters) unit.push_back(delimiter);
    bool idr = false;
    for (const Nal& nal : units[i]) {
      bool parameterSet = NalType(nal) == 7 || NalType(nal) == 8;
      if (parameterSet && p.parameterSetsOnlyFirst && i > 0) continue;
      // The flag also limits the SEI to one per access unit, ahead of the first IDR slice, however
      // many slices follow.
      if (NalType(nal) == 5 && !idr) {
        idr = true;
        if (p.sei) unit.push_back(sei);
      }
      unit.push_back(nal);
    }
    norvdiag::RecordedSample base;
    base.hasTime = p.stamps;
    base.start = int64_t{400000} * i;
    base.syncPoint = p.stamps && idr;
    // Held pictures leave at end of stream, when every picture has been sent.
    base.picturesSent = std::min(total, i + 1 + p.latency);
    norvdiag::RecordedSample* current = nullptr;
    for (const Nal& nal : unit) {
      // The pointer is taken again after each push_back, because growth may move the samples.
      if (!current || !p.oneSamplePerAccessUnit) {
        samples.push_back(base);
        current = &samples.back();
      }
      // Skipping one zero turns 00 00 00 01 into 00 00 01.
      auto from = nal.begin() + (p.threeByteStartCodes ? 1 : 0);
      current->bytes.insert(current->bytes.end(), from, nal.end());
    }
  }
  return samples;
}

Nal PocSps() {
  return Written(
      0x67,
      [](BitWriter& b, const uint32_t*) {
        b.PutBits(66, 8);  // profile_idc baseline
        b.PutBits(0, 8);
        b.PutBits(30, 8);  // level_idc
        b.PutUe(0);        // seq_parameter_set_id
        b.PutUe(0);        // log2_max_frame_num_minus4
        b.PutUe(0);        // pic_order_cnt_type
        b.PutUe(4);        // log2_max_pic_order_cnt_lsb_minus4
        b.PutUe(1);        // max_num_ref_frames
        b.PutBit(false);
        b.PutUe(3);      // pic_width_in_mbs_minus1
        b.PutUe(2);      // pic_height_in_map_units_minus1
        b.PutBit(true);  // frame_mbs_only_flag
      },
      nullptr);
}

Nal HandSlice(bool idr, uint32_t firstMb, uint32_t sliceType, uint32_t pocLsb) {
  const uint32_t fields[] = {firstMb, sliceType, pocLsb, idr ? 1u : 0u};
  return Written(
      idr ? 0x65 : 0x21,
      [](BitWriter& b, const uint32_t* f) {
        b.PutUe(f[0]);
        b.PutUe(f[1]);
        b.PutUe(0);            // pic_parameter_set_id
        b.PutBits(0, 4);       // frame_num
        if (f[3]) b.PutUe(0);  // idr_pic_id
        b.PutBits(f[2], 8);
      },
      fields);
}

}  // namespace norvdiag_test
