// What a muxer needs of each access unit, without parsing H.264 itself: its
// presentation time (the host's time of the input picture it codes), a
// decode time, the picture type, whether it is a key frame or a reference,
// its picture order count and the index of its input picture. Input
// pictures are matched to access units by display order: the n-th picture
// in output order codes the n-th input picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/h264/parameter_sets.h"
#include "common/h264/picture_order.h"

namespace h264 {

enum class PictureType : uint8_t { Unknown, I, P, B };

// What one access unit's own units say.
struct UnitFacts {
  bool picture = false;  // it holds a slice this reader could read
  bool idr = false;
  bool reference = false;                   // a slice of it has nal_ref_idc != 0
  bool hasSets = false;                     // it carries an SPS or a PPS
  PictureType type = PictureType::Unknown;  // B if any slice is B, else P if any is P or SP, else I
  PictureOrder order;
  int reorderDelay = -1;  // its SPS's reorder delay (ReorderDelayOf); -1 when no slice was read
};

// Reads access units in decoding order, keeping the parameter sets and the
// picture order count across them.
class AccessUnitReader {
 public:
  // One whole access unit in Annex B.
  UnitFacts Read(const uint8_t* bytes, size_t size);

 private:
  ParameterSetTable sets_;
  PictureOrderCounter counter_;
};

enum FrameFlag : uint32_t {
  kFrameKey = 1,         // an IDR picture
  kFrameHeader = 2,      // carries an SPS or a PPS
  kFrameDisposable = 4,  // no slice is a reference: nothing else is predicted from it
};

struct FrameFacts {
  uint64_t decodeIndex = 0;
  uint64_t inputIndex = 0;
  int64_t pts = 0;
  int64_t dts = 0;
  int64_t duration = 0;
  uint32_t flags = 0;
  PictureType type = PictureType::Unknown;
  int64_t poc = 0;
};

// Pairs access units with the host's input pictures. The host's times must
// increase. Units go out in decoding order, each once its place in output
// order is certain: a reference picture shown after the B pictures decoded
// behind it waits for them and for `reorder` more units, as a decoder's
// output would.
class FrameTimeline {
 public:
  // frameDuration: every picture's duration, in the host's time unit.
  FrameTimeline(int reorder, int64_t frameDuration);

  // The host's time of the next input picture.
  void TakeInput(int64_t hostTime);
  // The next access unit in decoding order.
  void TakeUnit(const UnitFacts& unit);
  // The end of the stream: every unit's place is known.
  void End();
  // The facts of the oldest unit not yet handed out, once they are known
  // and its input picture was given; false otherwise.
  bool Next(FrameFacts& facts);
  // Units that have come and whose facts are not yet handed out.
  size_t pending() const { return pending_.size(); }

 private:
  struct Pending {
    FrameFacts facts;
    bool placed = false;
  };
  void Place(const std::vector<DisplayOrder::Placed>& placed);
  bool HasInput(uint64_t n) const { return n < inputBase_ + inputTimes_.size(); }
  int64_t InputTime(uint64_t n) const { return inputTimes_[static_cast<size_t>(n - inputBase_)]; }
  // The decode time of the k-th unit: the time of the input picture the
  // reorder delay earlier, counted back by the frame duration before the first.
  int64_t DecodeTime(uint64_t k) const;

  int reorder_;
  int64_t frameDuration_;
  DisplayOrder display_;
  // The times still needed: from input picture inputBase_ on.
  std::deque<int64_t> inputTimes_;
  uint64_t inputBase_ = 0;
  std::deque<Pending> pending_;
  uint64_t firstPending_ = 0;  // the decode index of pending_.front()
  std::vector<DisplayOrder::Placed> placed_;
};

}  // namespace h264
