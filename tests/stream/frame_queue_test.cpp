// The frame queue's counts: what waits (frames and bytes, for the bound the
// encode operation keeps) and what ever came in or could not be stored (for
// the count of lost frames), through every way frames leave it.
#include <gtest/gtest.h>

#include "stream/encoded_frame.h"

namespace {

EncodedFrame* FrameOf(uint32_t length) {
  EncodedFrame* frame = EncodedFrame::Create();
  frame->length = length;
  return frame;
}

}  // namespace

TEST(FrameQueueCounts, FollowEveryFrameInAndOutAndOnlyGrowForTotals) {
  FrameQueue queue;
  queue.PushBack(FrameOf(100));
  queue.PushBack(FrameOf(250));
  queue.PushBack(FrameOf(7));
  EXPECT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue.bytes(), 357u);
  EXPECT_EQ(queue.pushedTotal(), 3u);

  queue.Retire(queue.PopFront());
  EXPECT_EQ(queue.size(), 2u);
  EXPECT_EQ(queue.bytes(), 257u);

  queue.CountUnstored();
  queue.ReleaseAll();
  EXPECT_EQ(queue.size(), 0u);
  EXPECT_EQ(queue.bytes(), 0u);
  EXPECT_EQ(queue.pushedTotal(), 3u) << "totals outlive the frames";
  EXPECT_EQ(queue.unstoredTotal(), 1u);

  queue.PushBack(FrameOf(5));
  EXPECT_EQ(queue.bytes(), 5u);
  EXPECT_EQ(queue.pushedTotal(), 4u);
}
