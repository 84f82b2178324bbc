// Picture order counts (H.264 8.2.1) and the display order they give. The
// counter takes each primary picture's first slice in decoding order; the
// display order hands out each picture's place among all pictures of the
// stream in output order, as soon as the reorder delay makes it certain.
#pragma once

#include <cstdint>
#include <vector>

#include "common/h264/parameter_sets.h"
#include "common/h264/slice_header.h"

namespace h264 {

struct PictureOrder {
  int64_t top = 0;     // TopFieldOrderCnt (a bottom field's own count for a bottom field)
  int64_t bottom = 0;  // BottomFieldOrderCnt (likewise for a top field)
  int64_t poc = 0;     // PicOrderCnt: the lesser of the two for a frame
  // An IDR picture, or one whose marking resets the order (operation 5):
  // every picture before it in decoding order is output before it, and the
  // counts after it start again. Its own counts are those after the reset.
  bool restarts = false;
};

class PictureOrderCounter {
 public:
  // The first slice of the next picture, read with `sequence`, the SPS its
  // PPS refers to. A slice whose fields were not all read (no layout) gets
  // the order of a reference frame that follows the last one.
  PictureOrder Next(const SliceHeader& slice, const SequenceFields& sequence);

 private:
  PictureOrder TypeZero(const SliceHeader& slice, const SequenceFields& sequence);
  PictureOrder FromFrameNum(const SliceHeader& slice, const SequenceFields& sequence);

  // Of the previous reference picture (type 0).
  int64_t prevMsb_ = 0;
  int64_t prevLsb_ = 0;
  // Of the previous picture (types 1 and 2).
  int64_t prevFrameNumOffset_ = 0;
  uint32_t prevFrameNum_ = 0;
  int64_t lastPoc_ = 0;
};

// Output order by the bumping rule: with at most `reorder` pictures that
// precede a picture in decoding order and follow it in output order
// (max_num_reorder_frames), a picture is certain of its place once more than
// `reorder` pictures wait, or when the order restarts or the stream ends.
class DisplayOrder {
 public:
  explicit DisplayOrder(int reorder) : reorder_(reorder < 0 ? 0 : reorder) {}

  struct Placed {
    uint64_t decodeIndex;   // the picture's position in decoding order
    uint64_t displayIndex;  // its position in output order
  };

  // The next picture in decoding order; the pictures whose place became
  // certain are appended to `placed`, in output order.
  void Take(const PictureOrder& order, std::vector<Placed>& placed);
  // The end of the stream: every picture still waiting is placed.
  void Flush(std::vector<Placed>& placed);

  uint64_t decoded() const { return decoded_; }

 private:
  struct Waiting {
    int64_t poc;
    uint64_t decodeIndex;
  };
  void PlaceFirst(std::vector<Placed>& placed);

  int reorder_;
  std::vector<Waiting> waiting_;
  uint64_t decoded_ = 0;
  uint64_t displayed_ = 0;
};

}  // namespace h264
