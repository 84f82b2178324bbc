/*
 * Streams 100000 synthetic buffers through the sample callback on one thread while the test thread
 * drains frames through NORVGetEncodedFrame. MakeStream builds the input together with the frames
 * and header flags it must produce, so each frame taken is compared by content, order and flag.
 * The two threads meet only in the default session's record; its final state is checked after the
 * join.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "api/operations.h"
#include "api/session.h"
#include "pellmark.h"
#include "tests/stream/stream_session.h"

namespace {

// The number sets content and length, so a lost, swapped or torn buffer shows up: 40 appends "40"
// and then 40 % 37 = 3 bytes of 'a' + 14, giving "40ooo". For -1 the remainder is -1, so the
// resize drops one byte and only "-" follows the prefix.
Bytes Numbered(Bytes prefix, int number) {
  std::string digits = std::to_string(number);
  prefix.insert(prefix.end(), digits.begin(), digits.end());
  prefix.resize(prefix.size() + number % 37, static_cast<uint8_t>('a' + number % 26));
  return prefix;
}

struct Stream {
  std::vector<Bytes> buffers;
  std::vector<Bytes> frames;  // what the host must receive, in order
  std::vector<int32_t> headers;
};

// Frames of a slice and, for some, a continuation; now and then a repeated
// PPS, which is the header of the next frame, as the first SPS and PPS are
// of the first.
Stream MakeStream(size_t bufferCount) {
  const Bytes sps = Nal(0x67, 12, 0xA1), pps = Nal(0x68, 7, 0xA2);
  Stream s;
  s.buffers = {sps, pps};
  Bytes header = sps + pps;
  // A pass adds one or two buffers, so the total could overshoot bufferCount by one; the test
  // asserts the exact count.
  for (int k = 0; s.buffers.size() < bufferCount - 1; ++k) {
    if (k % 1000 == 999) {
      s.buffers.push_back(pps);
      header = pps;
    }
    Bytes frame = Numbered({0, 0, 0, 1, 0x41, 0x88}, k);
    s.buffers.push_back(frame);
    if (k % 4 == 0) {
      Bytes continuation = Numbered({'C'}, k);
      s.buffers.push_back(continuation);
      frame = frame + continuation;
    }
    s.frames.push_back(header + frame);
    s.headers.push_back(header.empty() ? 0 : 1);
    header.clear();
  }
  s.buffers.push_back(Numbered({0, 0, 0, 1, 0x41, 0x88}, -1));  // saves the last frame
  return s;
}

}  // namespace

TEST(StreamConcurrency, FramesCrossTheLockWholeAndInOrderWhileTheHostDrains) {
  Session& session = PrepareStreamSession();
  SetLogLevel(kLogError);
  const Stream stream = MakeStream(100000);
  ASSERT_EQ(stream.buffers.size(), 100000u);

  CSampleGrabberCB callback(&session.record, &session.faultedSamples);
  std::atomic<bool> streamingDone{false};
  std::thread streaming([&] {
    for (const Bytes& b : stream.buffers) Deliver(callback, b);
    streamingDone = true;
  });

  size_t next = 0;
  size_t takenWhileStreaming = 0;
  Bytes buffer(4096);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // The deadline ends the loop if a frame never arrives, and the count check after the join then
  // reports it.
  for (int call = 0; next < stream.frames.size() && std::chrono::steady_clock::now() < deadline; ++call) {
    // Every seventh call is one byte short of what the head frame needs.
    const bool probe = call % 7 == 0 && !session.record.frames.empty();
    // Only this thread takes frames, so the head of the queue is frame next. A refused call must
    // leave it queued, report the full size and leave hasHeader at -7, a value no frame carries.
    uint32_t length = probe ? static_cast<uint32_t>(stream.frames[next].size() - 1) : 4096;
    int32_t hasHeader = -7;
    int32_t result = NORVGetEncodedFrame(nullptr, buffer.data(), &length, &hasHeader);
    if (probe) {
      ASSERT_EQ(result, NORV_BUFFER_TOO_SMALL) << "frame " << next;
      ASSERT_EQ(length, stream.frames[next].size()) << "frame " << next;
      ASSERT_EQ(hasHeader, -7);
      continue;
    }
    ASSERT_EQ(result, NORV_OK);
    // Nothing is complete yet; poll again.
    if (length == 0) continue;
    ASSERT_EQ(Bytes(buffer.begin(), buffer.begin() + length), stream.frames[next]) << "frame " << next;
    ASSERT_EQ(hasHeader, stream.headers[next]) << "frame " << next;
    ++next;
    // Above zero at the end only if a frame was taken before the producer finished, which shows
    // that the two sides overlapped.
    if (!streamingDone) takenWhileStreaming = next;
  }
  streaming.join();
  EXPECT_EQ(next, stream.frames.size());
  EXPECT_GT(takenWhileStreaming, 0u);
  EXPECT_TRUE(session.record.frames.empty());
  // The closing slice has no successor to complete it, so it must still be pending, whole.
  EXPECT_EQ(Bytes(session.record.pendingFrame.data(),
                  session.record.pendingFrame.data() + session.record.pendingFrame.size()),
            stream.buffers.back());
}
