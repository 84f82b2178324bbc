// The warm-up against an encoder that delivers from a thread of its own, a
// little after the reader has taken each frame, and after a delay of some
// pictures: it primes with exactly as many pictures as the delay needs.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "api/default_session.h"
#include "channel/warm_up.h"
#include "common/win_handles.h"
#include "stream/stream_reset.h"
#include "stream/stream_splitter.h"
#include "tests/channel/channel_test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Nal(uint8_t header, size_t size) {
  Bytes b{0, 0, 0, 1, header};
  b.resize(size, 0x88);
  return b;
}

// Takes frames as Framewell does (frees the slot once it has them), and once
// `delay` further pictures have come in, sends the first one's units from
// its own thread a moment later.
class AsynchronousEncoder {
 public:
  explicit AsynchronousEncoder(int delay) : delay_(delay), thread_([this] { Run(); }) {}
  ~AsynchronousEncoder() {
    stop_ = true;
    thread_.join();
  }
  int taken() const { return taken_; }

 private:
  void Run() {
    while (!stop_) {
      EncoderSession& s = DefaultRecord();
      if (WaitForSingleObject(s.readyEvent, 20) != WAIT_OBJECT_0) continue;
      ResetEvent(s.readyEvent);
      SetEvent(s.freeEvent);
      if (++taken_ != delay_ + 1) continue;
      Sleep(2);
      CriticalSectionLock lock(&s.queueLock);
      for (const Bytes& unit : {Nal(0x67, 9), Nal(0x68, 6), Nal(0x65, 40)}) {
        SplitBuffer(s, unit.data(), static_cast<int32_t>(unit.size()));
      }
    }
  }

  const int delay_;
  std::atomic<bool> stop_{false};
  std::atomic<int> taken_{0};
  std::thread thread_;
};

class WarmUp : public ChannelTest {
 protected:
  void SetUp() override {
    ChannelTest::SetUp();
    ResetStreamSplitter(record());
    SetEvent(record().freeEvent);
  }
  void TearDown() override {
    ResetStreamSplitter(record());
    ChannelTest::TearDown();
  }
};

}  // namespace

TEST_F(WarmUp, PrimesADelayOfKPicturesWithKPlusOne) {
  for (int delay : {0, 1, 3}) {
    SCOPED_TRACE(delay);
    ResetStreamSplitter(record());
    int taken = 0;
    {
      AsynchronousEncoder encoder(delay);
      WarmUpParameterSets(session());
      taken = encoder.taken();
    }
    EXPECT_EQ(taken, delay + 1);
    CriticalSectionLock lock(&record().queueLock);
    EXPECT_FALSE(record().globalSps.empty() || record().globalPps.empty());
    EXPECT_TRUE(record().frames.empty() && record().pendingFrame.empty()) << "no priming picture is left";
    EXPECT_FALSE(session().graphRunning);
    session().graphRunning = true;
  }
}
