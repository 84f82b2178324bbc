/*
 * Computes each picture's order count and sorts pictures into output order by it.
 * PictureOrderCounter::Next picks the method by pic_order_cnt_type and carries the previous
 * picture's values forward, so it must be called once per picture in decoding order. DisplayOrder
 * holds up to reorder_ pictures back and gives the lowest count the next display index. The
 * restarts flag links the two, as counts from before and after a restart cannot be compared.
 */
#include "common/h264/picture_order.h"

#include <algorithm>

namespace h264 {

namespace {

// After operation 5 the picture's counts are taken relative to its own
// (8.2.1): it becomes the first of a new order.
void ApplyReset(const SliceHeader& slice, PictureOrder& order) {
  // A frame with top 20 and bottom 21 has count 20 and becomes 0 and 1.
  int64_t own = order.poc;
  if (!slice.fieldPic || !slice.bottomField) order.top -= own;
  if (!slice.fieldPic || slice.bottomField) order.bottom -= own;
  order.poc = 0;
}

int64_t LesserFor(const SliceHeader& slice, int64_t top, int64_t bottom) {
  if (!slice.fieldPic) return std::min(top, bottom);
  return slice.bottomField ? bottom : top;
}

}  // namespace

PictureOrder PictureOrderCounter::Next(const SliceHeader& slice, const SequenceFields& sequence) {
  PictureOrder order;
  // prevMsb_, prevLsb_ and the frame number state stay as they were for the next readable slice.
  if (!slice.layout) {
    // Nothing to count from: keep the order going rather than restart it.
    order.top = order.bottom = order.poc = lastPoc_ + 2;
  } else if (sequence.picOrderCntType == 0) {
    order = TypeZero(slice, sequence);
  } else {
    order = FromFrameNum(slice, sequence);
  }
  order.restarts = slice.idr || slice.memoryManagement5;
  if (slice.memoryManagement5) {
    ApplyReset(slice, order);
    prevFrameNumOffset_ = 0;
    prevFrameNum_ = 0;
    // This needs order.top as ApplyReset left it; after a bottom field there is no top count, so 0
    // is used.
    if (slice.nalRefIdc != 0) {
      prevMsb_ = 0;
      prevLsb_ = slice.fieldPic && slice.bottomField ? 0 : order.top;
    }
  }
  lastPoc_ = order.poc;
  return order;
}

PictureOrder PictureOrderCounter::TypeZero(const SliceHeader& slice, const SequenceFields& sequence) {
  if (slice.idr) prevMsb_ = prevLsb_ = 0;
  const int64_t maxLsb = int64_t{1} << sequence.log2MaxPocLsb;
  const int64_t lsb = slice.pocLsb;
  int64_t msb = prevMsb_;
  // The low bits wrap, and a jump of half the range or more means they did. With a range of 16,
  // going from 14 to 2 adds 16 and gives 18; the branch below undoes a wrap for a picture that
  // belongs before it.
  if (lsb < prevLsb_ && prevLsb_ - lsb >= maxLsb / 2) {
    msb += maxLsb;
  } else if (lsb > prevLsb_ && lsb - prevLsb_ > maxLsb / 2) {
    msb -= maxLsb;
  }
  PictureOrder order;
  if (!slice.fieldPic) {
    order.top = msb + lsb;
    order.bottom = order.top + slice.deltaPocBottom;
  } else {
    order.top = order.bottom = msb + lsb;
  }
  order.poc = LesserFor(slice, order.top, order.bottom);
  // Only reference pictures become the base for the next count.
  if (slice.nalRefIdc != 0) {
    prevMsb_ = msb;
    prevLsb_ = lsb;
  }
  return order;
}

PictureOrder PictureOrderCounter::FromFrameNum(const SliceHeader& slice, const SequenceFields& sequence) {
  const int64_t maxFrameNum = int64_t{1} << sequence.log2MaxFrameNum;
  int64_t frameNumOffset = 0;
  // A smaller frame_num means it wrapped: from 15 to 0 with a range of 16, the offset grows by 16.
  // prevFrameNum_ must be compared before it is overwritten.
  if (!slice.idr) frameNumOffset = prevFrameNumOffset_ + (prevFrameNum_ > slice.frameNum ? maxFrameNum : 0);
  prevFrameNumOffset_ = frameNumOffset;
  prevFrameNum_ = slice.frameNum;
  const bool reference = slice.nalRefIdc != 0;
  PictureOrder order;
  if (sequence.picOrderCntType == 2) {
    // Output follows decoding order here: frame_num 3 gives 6 for a reference and 5 for another
    // picture.
    int64_t count = slice.idr ? 0 : 2 * (frameNumOffset + slice.frameNum) - (reference ? 0 : 1);
    order.top = order.bottom = order.poc = count;
    return order;
  }
  const uint32_t cycle = sequence.refFramesInPocCycle;
  int64_t absFrameNum = cycle != 0 ? frameNumOffset + slice.frameNum : 0;
  if (!reference && absFrameNum > 0) --absFrameNum;
  int64_t expected = 0;
  if (absFrameNum > 0) {
    int64_t cycles = (absFrameNum - 1) / cycle;
    int64_t inCycle = (absFrameNum - 1) % cycle;
    // Whole cycles plus the part of the current one. With a cycle of 2, sums 4 and 8, and
    // absFrameNum 5, this is 2 * 8 + 4 = 20.
    expected = cycles * sequence.offsetSums[cycle - 1] + sequence.offsetSums[static_cast<size_t>(inCycle)];
  }
  if (!reference) expected += sequence.offsetForNonRefPic;
  if (!slice.fieldPic) {
    order.top = expected + slice.deltaPoc0;
    order.bottom = order.top + sequence.offsetForTopToBottomField + slice.deltaPoc1;
  } else if (!slice.bottomField) {
    order.top = order.bottom = expected + slice.deltaPoc0;
  } else {
    order.top = order.bottom = expected + sequence.offsetForTopToBottomField + slice.deltaPoc0;
  }
  order.poc = LesserFor(slice, order.top, order.bottom);
  return order;
}

// With reorder 1, counts 0, 4, 2 in decoding order get display indexes 0, 2 and 1; the 4 waits
// until a later picture or Flush pushes it out.
void DisplayOrder::Take(const PictureOrder& order, std::vector<Placed>& placed) {
  if (order.restarts) Flush(placed);
  waiting_.push_back(Waiting{order.poc, decoded_++});
  while (waiting_.size() > static_cast<size_t>(reorder_)) PlaceFirst(placed);
}

void DisplayOrder::Flush(std::vector<Placed>& placed) {
  while (!waiting_.empty()) PlaceFirst(placed);
}

// The waiting picture of the lowest count; of equal counts, the earlier one.
void DisplayOrder::PlaceFirst(std::vector<Placed>& placed) {
  auto first = std::min_element(waiting_.begin(), waiting_.end(), [](const Waiting& a, const Waiting& b) {
    return a.poc != b.poc ? a.poc < b.poc : a.decodeIndex < b.decodeIndex;
  });
  placed.push_back(Placed{first->decodeIndex, displayed_++});
  waiting_.erase(first);
}

}  // namespace h264
