// A source filter on the kit with no thread of its own: the test pushes each
// frame from its own thread, through the real output pin and allocator, into
// whatever the feeder is connected to.
#pragma once

#include <cstdint>

#include "modules/dshow/base_filter.h"
#include "modules/dshow/i420_output_pin.h"

class FrameFeeder : public dshow::BaseFilter {
 public:
  FrameFeeder(dshow::VideoSize size, REFERENCE_TIME frameDuration);

  int PinCount() const override { return 1; }
  dshow::BasePin* PinAt(int) override { return &pin_; }
  dshow::OutputPin& output() { return pin_; }

  // One sample of size bytes (at most a frame), stamped as a source would:
  // the n-th sample pushed runs from n to n + 1 frame durations.
  HRESULT Push(const uint8_t* data, size_t size);
  HRESULT EndStream() { return pin_.DeliverEndOfStream(); }
  uint32_t frameSize() const { return pin_.imageSize(); }

 private:
  const REFERENCE_TIME frameDuration_;
  dshow::I420OutputPin pin_;
  int64_t pushed_ = 0;
};
