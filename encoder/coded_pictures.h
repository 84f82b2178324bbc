// The access units the coder has made and the filter has not yet sent: each
// whole, in decoding order, with the times of its input sample and the
// number of input pictures after which it may leave (the profile's latency).
// Storage of sent pictures is kept for the next ones.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "encoder/h264/lossless_h264_encoder.h"

namespace soft_encoder {

struct SampleTimes {
  bool hasStart = false;
  bool hasStop = false;
  REFERENCE_TIME start = 0;
  REFERENCE_TIME stop = 0;
};

struct CodedNalUnit {
  size_t offset;  // in the picture's bytes, start code included
  size_t size;
  int type;
};

struct CodedPicture {
  int64_t tag = 0;  // the input picture's number in the stream
  bool idr = false;
  SampleTimes times;
  uint32_t leavesAt = 0;  // input pictures counted when it may leave
  std::vector<uint8_t> bytes;
  std::vector<CodedNalUnit> units;
};

// The coder's sink: every access unit it makes becomes a CodedPicture at the
// back of the queue. omitPps drops every PPS; startCodeBytes 3 drops the
// leading zero of every start code.
class CodedPictures : public NalSink {
 public:
  void Configure(bool omitPps, int startCodeBytes);

  bool BeginAccessUnit(int64_t tag, bool idr) override;
  bool OnNal(const uint8_t* data, size_t size, int nalType) override;

  bool empty() const { return pictures_.empty(); }
  size_t size() const { return pictures_.size(); }
  CodedPicture& at(size_t index) { return pictures_[index]; }
  const CodedPicture& front() const { return pictures_.front(); }
  void PopFront();
  // Drops the pictures from the back until count are left (those of a frame
  // the coder did not finish).
  void TruncateTo(size_t count);
  // Drops every picture.
  void Clear();

 private:
  bool omitPps_ = false;
  int startCodeBytes_ = 4;
  std::deque<CodedPicture> pictures_;
  std::vector<CodedPicture> spare_;
};

}  // namespace soft_encoder
