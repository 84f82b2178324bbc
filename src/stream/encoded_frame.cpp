/*
 * Creates and releases frames, and queues them through their own next pointers. The queue holds a
 * frame from push to pop, then the caller has it. A retired frame can leave its buffer behind as
 * the one spare, which a later taker reuses instead of allocating.
 */
#include "stream/encoded_frame.h"

#include <new>

#include "stream/allocation.h"

EncodedFrame::~EncodedFrame() { FreeBytes(data); }

EncodedFrame* EncodedFrame::Create() {
  void* block = AllocateBytes(sizeof(EncodedFrame));
  // Placement new on AllocateBytes storage: such a frame must end in Release, not delete.
  return block == nullptr ? nullptr : new (block) EncodedFrame();
}

void EncodedFrame::Release(EncodedFrame* frame) {
  if (frame == nullptr) return;
  frame->~EncodedFrame();
  FreeBytes(frame);
}

void FrameQueue::PushBack(EncodedFrame* frame) {
  frame->next = nullptr;
  if (tail_ == nullptr) {
    head_ = frame;
  } else {
    tail_->next = frame;
  }
  tail_ = frame;
  count_.fetch_add(1, std::memory_order_relaxed);
  pushedTotal_.fetch_add(1, std::memory_order_relaxed);
  // PopFront subtracts the length again, so it must not change while the frame is queued.
  bytes_.fetch_add(frame->length, std::memory_order_relaxed);
}

EncodedFrame* FrameQueue::PopFront() {
  EncodedFrame* frame = head_;
  if (frame == nullptr) return nullptr;
  head_ = frame->next;
  // Otherwise the next PushBack would link onto the popped frame.
  if (head_ == nullptr) tail_ = nullptr;
  frame->next = nullptr;
  count_.fetch_sub(1, std::memory_order_relaxed);
  bytes_.fetch_sub(frame->length, std::memory_order_relaxed);
  return frame;
}

void FrameQueue::ReleaseAll() {
  while (EncodedFrame* frame = PopFront()) EncodedFrame::Release(frame);
  FreeBytes(spare_);
  spare_ = nullptr;
  spareCapacity_ = 0;
}

void FrameQueue::Retire(EncodedFrame* frame) {
  if (frame == nullptr) return;
  // Keeps the larger buffer: with a spare of 4000, one of 6000 replaces it and one of 3000 is
  // freed with its frame.
  if (frame->data != nullptr && frame->capacity > spareCapacity_) {
    FreeBytes(spare_);
    spare_ = frame->data;
    spareCapacity_ = frame->capacity;
    // Stops the destructor from freeing the buffer just kept.
    frame->data = nullptr;
  }
  EncodedFrame::Release(frame);
}

uint8_t* FrameQueue::TakeSpare(size_t wanted, size_t* capacity) {
  if (spare_ == nullptr || spareCapacity_ < wanted) return nullptr;
  uint8_t* block = spare_;
  *capacity = spareCapacity_;
  spare_ = nullptr;
  spareCapacity_ = 0;
  return block;
}
