/*
 * Drives one library session through its operation table and keeps what the checks compare: the
 * units with their facts, the times of accepted frames and unexpected receive results. Encode and
 * Finish both drain through Collect, which repeats ReceiveOne until it yields something other than
 * a unit. Open has to come first, and Finish ends the input before Close.
 */
#include "tests/session/second_host.h"

#include <gtest/gtest.h>

EncoderOps2 SecondTable(const NorvaneLibrary& library) {
  EncoderOps2 ops{};
  ops.size = sizeof ops;
  EXPECT_NE(library.createEncoder2, nullptr);
  if (library.createEncoder2 != nullptr) {
    EXPECT_EQ(library.createEncoder2(&ops), NORV_OK);
  }
  return ops;
}

SecondHost::~SecondHost() {
  if (session_ != nullptr) ops_.close(session_);
}

int32_t SecondHost::Open(const EncoderParams& params, uint32_t format, int64_t frameDuration) {
  NorvOpenOptions options{};
  options.size = sizeof options;
  options.inputFormat = format;
  options.frameDuration = frameDuration;
  // The library gets a 0 as it is, while the duration kept here becomes 1.
  duration_ = frameDuration == 0 ? 1 : frameDuration;
  return ops_.open(&session_, &params, &options);
}

int32_t SecondHost::ReceiveOne() {
  NorvFrameFacts facts{};
  facts.size = sizeof facts;
  int32_t result = ops_.receive(session_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), &facts);
  // The refused call leaves the needed length in facts.length, so the retry fits. The buffer keeps
  // its new size for later units.
  if (result == NORV_BUFFER_TOO_SMALL) {
    EXPECT_GT(facts.length, buffer_.size());
    buffer_.resize(facts.length);
    result = ops_.receive(session_, buffer_.data(), static_cast<uint32_t>(buffer_.size()), &facts);
  }
  if (result == NORV_OK) {
    units_.push_back(FactUnit{Bytes(buffer_.begin(), buffer_.begin() + facts.length), facts});
  } else if (result != NORV_AGAIN && result != NORV_END_OF_STREAM) {
    faults_.push_back(result);
  }
  return result;
}

int32_t SecondHost::Collect() {
  int32_t result;
  while ((result = ReceiveOne()) == NORV_OK) {
  }
  return result;
}

int32_t SecondHost::Encode(const Bytes& frame, int64_t hostTime) {
  int32_t result;
  // A full queue or a loss leaves the frame with the host; the tries are
  // bounded so that a library that never takes it fails the test.
  for (int tries = 0; tries < 1000; ++tries) {
    result = ops_.encode(session_, frame.data(), static_cast<uint32_t>(frame.size()), hostTime);
    if (result != NORV_AGAIN && result != NORV_LOST) break;
    // Taking finished units out makes room before the same frame is offered again.
    Collect();
  }
  // Only accepted frames are recorded, so times_[n] belongs to input picture n, which inputIndex
  // relies on.
  if (result == NORV_OK) times_.push_back(hostTime);
  Collect();
  return result;
}

void SecondHost::EncodeAll(const std::vector<Bytes>& frames, int64_t start, int64_t step) {
  for (size_t i = 0; i < frames.size(); ++i)
    EXPECT_EQ(Encode(frames[i], start + static_cast<int64_t>(i) * step), NORV_OK);
  EXPECT_EQ(Finish(), NORV_END_OF_STREAM);
}

int32_t SecondHost::Finish() {
  // A null frame of length 0 marks the end of the input.
  const int32_t ended = ops_.encode(session_, nullptr, 0, 0);
  if (ended != NORV_OK) return ended;
  int32_t result = NORV_AGAIN;
  // Units held for their facts come once the end is known; a library that
  // never says the end fails the test within the bound.
  for (int tries = 0; tries < 2000 && result != NORV_END_OF_STREAM; ++tries) {
    result = Collect();
    if (result == NORV_AGAIN) Sleep(1);
    // A loss is already in faults_ and draining goes on; other failures end it.
    if (result != NORV_AGAIN && result != NORV_END_OF_STREAM && result != NORV_LOST) break;
  }
  return result;
}

int32_t SecondHost::Close() {
  const int32_t result = ops_.close(session_);
  // After NORV_FAILED the session is kept, so the destructor tries to close it again.
  if (result != NORV_FAILED) session_ = nullptr;
  return result;
}

Bytes SecondHost::Stream() const {
  Bytes stream;
  for (const FactUnit& u : units_) stream.insert(stream.end(), u.data.begin(), u.data.end());
  return stream;
}
