// Access units on their way out with their facts: the second interface
// hands out a unit only once its place in output order and the time of the
// input picture it codes are known, which for a reference picture shown
// after B pictures is some units later. The units stay in decoding order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>

#include "common/h264/frame_facts.h"
#include "stream/encoded_frame.h"

class FactsQueue {
 public:
  // frameDuration: every picture's duration, in the host's time unit.
  explicit FactsQueue(int64_t frameDuration) : frameDuration_(frameDuration) {}
  ~FactsQueue();
  FactsQueue(const FactsQueue&) = delete;
  FactsQueue& operator=(const FactsQueue&) = delete;

  // The host's time of the next input picture; times increase.
  void TakeInput(int64_t hostTime);
  // The next access unit in decoding order; the queue owns it from here.
  void TakeUnit(EncodedFrame* frame);
  // The end of the stream: every unit's place is known.
  void End();

  // The oldest unit, once its facts are known; null otherwise.
  const EncodedFrame* Ready(h264::FrameFacts& facts);
  // Hands the ready unit to the caller, who releases it.
  EncodedFrame* PopReady();
  // Releases every unit held.
  void Clear();

  size_t size() const { return units_.size(); }
  // The reorder delay the facts are made with: the first SPS's; -1 before it.
  int reorderDelay() const { return timeline_ ? reorder_ : -1; }

 private:
  int64_t frameDuration_;
  h264::AccessUnitReader reader_;
  // Made at the first unit, with the reorder delay of its SPS; the input
  // times that came before are given to it then.
  std::unique_ptr<h264::FrameTimeline> timeline_;
  int reorder_ = 0;
  std::deque<int64_t> earlyInputs_;
  std::deque<EncodedFrame*> units_;
  bool readyKnown_ = false;
  h264::FrameFacts ready_;
};
