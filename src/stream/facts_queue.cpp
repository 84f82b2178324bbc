#include "stream/facts_queue.h"

FactsQueue::~FactsQueue() { Clear(); }

void FactsQueue::TakeInput(int64_t hostTime) {
  if (timeline_) {
    timeline_->TakeInput(hostTime);
  } else {
    earlyInputs_.push_back(hostTime);
  }
}

void FactsQueue::TakeUnit(EncodedFrame* frame) {
  const h264::UnitFacts unit = reader_.Read(frame->data, frame->length);
  if (!timeline_) {
    reorder_ = unit.reorderDelay < 0 ? 0 : unit.reorderDelay;
    timeline_ = std::make_unique<h264::FrameTimeline>(reorder_, frameDuration_);
    for (int64_t t : earlyInputs_) timeline_->TakeInput(t);
    earlyInputs_.clear();
  }
  timeline_->TakeUnit(unit);
  units_.push_back(frame);
}

void FactsQueue::End() {
  if (timeline_) timeline_->End();
}

const EncodedFrame* FactsQueue::Ready(h264::FrameFacts& facts) {
  if (units_.empty() || !timeline_) return nullptr;
  if (!readyKnown_) readyKnown_ = timeline_->Next(ready_);
  if (!readyKnown_) return nullptr;
  facts = ready_;
  return units_.front();
}

EncodedFrame* FactsQueue::PopReady() {
  if (!readyKnown_ || units_.empty()) return nullptr;
  EncodedFrame* frame = units_.front();
  units_.pop_front();
  readyKnown_ = false;
  return frame;
}

void FactsQueue::Clear() {
  for (EncodedFrame* frame : units_) EncodedFrame::Release(frame);
  units_.clear();
  readyKnown_ = false;
}
