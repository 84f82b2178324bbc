#include "stream/encoded_frame.h"

#include <new>

#include "stream/allocation.h"

EncodedFrame::~EncodedFrame() { FreeBytes(data); }

EncodedFrame* EncodedFrame::Create() {
  void* block = AllocateBytes(sizeof(EncodedFrame));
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
  ++count_;
}

EncodedFrame* FrameQueue::PopFront() {
  EncodedFrame* frame = head_;
  if (frame == nullptr) return nullptr;
  head_ = frame->next;
  if (head_ == nullptr) tail_ = nullptr;
  frame->next = nullptr;
  --count_;
  return frame;
}

void FrameQueue::ReleaseAll() {
  while (EncodedFrame* frame = PopFront()) EncodedFrame::Release(frame);
}
