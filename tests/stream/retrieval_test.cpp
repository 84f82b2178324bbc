/*
 * Drives the host's calls for fetching encoded frames and parameter sets against a default session
 * whose graph is replaced by fakes. Units go in through the sample grabber callback, the splitter
 * behind it queues a frame once the next one begins, and NORVGetEncodedFrame takes frames out.
 * Setting stopRequested marks the end of the stream: the call that then finds the queue empty
 * waits for a running graph to complete, stops it once and delivers what was still pending. The
 * tests check results, lengths, untouched memory, log lines and the number of stops.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "api/default_session.h"
#include "api/operations.h"
#include "tests/stream/stream_session.h"
#include "tests/support/lent_interface.h"
#include "tests/support/log_file.h"

namespace {

// The API stores 0 or 1 in the flag, so -7 still there afterwards shows that nothing was written.
constexpr int32_t kUnwritten = -7;
// The second argument is the unit's whole size, start code included. The header is 9 + 6 = 15
// bytes, the first frame 15 + 40 = 55, and the two P frames are 23 and 21, so a length alone tells
// which frame came.
const Bytes kSps = Nal(0x67, 9, 0xA1);
const Bytes kPps = Nal(0x68, 6, 0xA2);
const Bytes kIdr = Nal(0x65, 40, 0x91);
const Bytes kP1 = Nal(0x41, 23, 0xE1);
const Bytes kP2 = Nal(0x41, 21, 0xE2);

class Retrieval : public ::testing::Test {
 protected:
  void SetUp() override { LendControl(PrepareStreamSession()); }
  void TearDown() override {
    // The control is a member of this fixture, not an object the session owns. It is taken out of
    // the graph before the session ends, so that the ending cannot stop or release it.
    DefaultSession()->graph.mediaControl.Detach();
    EndDefaultSession();
  }
  void LendControl(Session& session) { session.graph.mediaControl = ComPtr<IMediaControl>::Adopt(&control); }

  // SPS, PPS, IDR, P1, P2: queues IDR (with the header) and P1; P2 stays pending.
  void QueueTwoFrames() {
    for (const Bytes* b : {&kSps, &kPps, &kIdr, &kP1, &kP2}) Deliver(callback, *b);
    ASSERT_EQ(DefaultRecord().frames.size(), 2u);
    // The deliveries log lines of their own; emptying the file here leaves the tests just the
    // lines of the calls they make.
    TruncateLogFile();
  }

  struct Answer {
    int32_t result;
    uint32_t length;
    int32_t hasHeader;
    Bytes data;
  };
  // Length goes in as the capacity and comes back as the frame's length. The buffer is 8 bytes
  // longer than the capacity stated and filled with 0xEE, so a write past the capacity shows up.
  Answer GetFrame(uint32_t capacity) {
    Answer a{0, capacity, kUnwritten, Bytes(capacity + 8, 0xEE)};
    a.result = NORVGetEncodedFrame(nullptr, a.data.data(), &a.length, &a.hasHeader);
    return a;
  }

  FakeMediaControl control;
  std::atomic<uint32_t> faulted{0};
  CSampleGrabberCB callback{&DefaultRecord(), &faulted};
};

}  // namespace

TEST_F(Retrieval, ACapacityEqualToTheFrameDeliversItOneShortKeepsIt) {
  QueueTwoFrames();
  const uint32_t idrLength = static_cast<uint32_t>(kSps.size() + kPps.size() + kIdr.size());

  // With 54 bytes offered for 55, the call reports the length needed, writes neither data nor flag
  // and keeps the frame, so the host can ask again with a larger buffer.
  Answer shortBy1 = GetFrame(idrLength - 1);
  EXPECT_EQ(shortBy1.result, NORV_BUFFER_TOO_SMALL);
  EXPECT_EQ(shortBy1.length, idrLength);
  EXPECT_EQ(shortBy1.hasHeader, kUnwritten);
  // Capacity 54 plus the 8 guard bytes makes 62, which is idrLength + 7.
  EXPECT_EQ(shortBy1.data, Bytes(idrLength + 7, 0xEE));
  EXPECT_EQ(DefaultRecord().frames.size(), 2u);

  Answer exact = GetFrame(idrLength);
  EXPECT_EQ(exact.result, NORV_OK);
  EXPECT_EQ(exact.length, idrLength);
  EXPECT_EQ(exact.hasHeader, 1);
  EXPECT_EQ(Bytes(exact.data.begin(), exact.data.begin() + idrLength), kSps + kPps + kIdr);
  // The first byte after the frame is a guard byte and has to be untouched even when the frame
  // fills the capacity exactly.
  EXPECT_EQ(exact.data[idrLength], 0xEE);
  EXPECT_EQ(DefaultRecord().frames.size(), 1u);

  Answer next = GetFrame(1000);
  EXPECT_EQ(next.result, NORV_OK);
  EXPECT_EQ(next.hasHeader, 0);
  EXPECT_EQ(Bytes(next.data.begin(), next.data.begin() + next.length), kP1);

  std::vector<std::string> expected{
      "Entry of NORVGetEncodedFrame",        "The encoded data length is: 55, while the buffer length is: 54",
      "Exit of NORVGetEncodedFrame",         "Entry of NORVGetEncodedFrame",
      "Got encoded data, the length is: 55", "Exit of NORVGetEncodedFrame",
      "Entry of NORVGetEncodedFrame",        "Got encoded data, the length is: 23",
      "Exit of NORVGetEncodedFrame"};
  EXPECT_EQ(LoggedTexts("DEBUG"), expected);
  EXPECT_EQ(control.stops, 0);
}

TEST_F(Retrieval, AnEmptyQueueBeforeTheEndAnswersAtOnce) {
  auto start = std::chrono::steady_clock::now();
  Answer a = GetFrame(100);
  auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(a.result, NORV_OK);
  EXPECT_EQ(a.length, 0u);
  EXPECT_EQ(a.hasHeader, kUnwritten);
  EXPECT_EQ(control.stops, 0);
  // An empty queue while the stream still runs is no error and no reason to wait: the host gets
  // length 0 and can go on feeding pictures. The bound of 40 ms would expose a pause in the call.
  EXPECT_LT(elapsed, std::chrono::milliseconds(40));
  std::vector<std::string> expected{"Entry of NORVGetEncodedFrame", "Have not got any encoded data, so return NULL",
                                    "Exit of NORVGetEncodedFrame"};
  EXPECT_EQ(LoggedTexts("DEBUG"), expected);
}

TEST_F(Retrieval, AfterTheEndTheDrainedQueueStopsTheGraphOnceAndDeliversTheLastFrame) {
  QueueTwoFrames();
  // The end is requested while two frames are queued. Those go out first with the graph untouched;
  // the third call finds the queue empty and is the one that stops it.
  DefaultRecord().stopRequested = 1;
  EXPECT_EQ(GetFrame(1000).length, 55u);
  EXPECT_EQ(GetFrame(1000).length, 23u);
  EXPECT_EQ(control.stops, 0);

  // P2 was still pending in the splitter: no later buffer would complete it.
  Answer last = GetFrame(1000);
  EXPECT_EQ(control.stops, 1);
  EXPECT_EQ(last.result, NORV_OK);
  EXPECT_EQ(last.hasHeader, 0);
  EXPECT_EQ(Bytes(last.data.begin(), last.data.begin() + last.length), kP2);

  // Once the graph is stopped and everything is delivered, further calls answer length 0 without a
  // second stop and without waiting again.
  for (int call = 0; call < 2; ++call) {
    auto start = std::chrono::steady_clock::now();
    Answer a = GetFrame(1000);
    EXPECT_EQ(a.length, 0u);
    EXPECT_EQ(control.stops, 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
  }
}

namespace {
// The graph's event queue: EC_COMPLETE is posted once complete() is called.
class FakeMediaEvent final : public NoDispatch<IMediaEvent> {
 public:
  // A manual-reset event, not signalled at first: it stays set for whoever waits on the handle
  // until GetEvent takes the completion and resets it.
  FakeMediaEvent() : signal_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
  ~FakeMediaEvent() { CloseHandle(signal_); }
  void Complete() {
    // The flag is set before the signal, so a waiter that wakes finds the completion already
    // there.
    completed_ = true;
    SetEvent(signal_);
  }

  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  // The count is fixed because the object lives on the test's stack and must not be deleted by a
  // Release.
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetEventHandle(OAEVENT* handle) override {
    *handle = reinterpret_cast<OAEVENT>(signal_);
    return S_OK;
  }
  STDMETHODIMP GetEvent(long* code, LONG_PTR* first, LONG_PTR* second, long) override {
    // The exchange hands the completion out once; a second call gets E_ABORT, as with an empty
    // event queue. The timeout is ignored, so waiting has to be done on the handle.
    if (!completed_.exchange(false)) return E_ABORT;
    ResetEvent(signal_);
    *code = EC_COMPLETE;
    *first = *second = 0;
    return S_OK;
  }
  STDMETHODIMP WaitForCompletion(long, long*) override { return E_NOTIMPL; }
  STDMETHODIMP CancelDefaultHandling(long) override { return E_NOTIMPL; }
  STDMETHODIMP RestoreDefaultHandling(long) override { return E_NOTIMPL; }
  STDMETHODIMP FreeEventParams(long, LONG_PTR, LONG_PTR) override { return S_OK; }

 private:
  HANDLE signal_;
  std::atomic<bool> completed_{false};
};
}  // namespace

// Buffers still inside the graph when the host ends the stream come out
// before the graph completes; the stop waits for that instead of a fixed pause.
TEST_F(Retrieval, TheEndWaitsForTheGraphToComplete) {
  FakeMediaEvent events;
  LentInterface<IMediaEvent> lent(DefaultSession()->graph.mediaEvent, &events);
  DefaultRecord().stopRequested = 1;
  auto streaming = std::async(std::launch::async, [&] {
    // The delay lets GetFrame meet an empty queue while the graph is still running; an answer
    // given at once would have length 0.
    Sleep(300);
    for (const Bytes* b : {&kSps, &kPps, &kIdr, &kP1}) Deliver(callback, *b);
    events.Complete();
  });
  Answer first = GetFrame(1000);
  streaming.wait();
  EXPECT_EQ(control.stops, 1);
  EXPECT_EQ(Bytes(first.data.begin(), first.data.begin() + first.length), kSps + kPps + kIdr);
  // P1's arrival queued the IDR, and P1 itself stayed pending until the stop saved it. The second
  // call therefore gets its 23 bytes and the third gets nothing.
  EXPECT_EQ(GetFrame(1000).length, kP1.size());
  EXPECT_EQ(GetFrame(1000).length, 0u);
  EXPECT_EQ(control.stops, 1);
}

// A stopped graph (the warm-up leaves it so) has no stream to complete: the
// end does not wait for a completion that cannot come.
TEST_F(Retrieval, TheEndOfAStoppedGraphsStreamDoesNotWait) {
  FakeMediaEvent events;
  LentInterface<IMediaEvent> lent(DefaultSession()->graph.mediaEvent, &events);
  // The fake event is lent but Complete is not called, so a wait for the completion would run to
  // its time limit.
  control.state = State_Stopped;
  DefaultRecord().stopRequested = 1;
  const DWORD start = GetTickCount();
  EXPECT_EQ(GetFrame(1000).length, 0u);
  // Unsigned subtraction gives the right time even if the tick count wraps around between the two
  // readings.
  const DWORD took = GetTickCount() - start;
  EXPECT_LT(took, 1000u) << "it waited for the completion";
  EXPECT_EQ(control.stops, 1);
}

// The streaming thread's last buffers may arrive while the graph stops: the
// lock is free then, and the call delivers what came.
TEST_F(Retrieval, AFrameThatArrivesDuringTheStopIsDelivered) {
  DefaultRecord().stopRequested = 1;
  bool delivered = false;
  control.onStop = [&] {
    // The buffers have to come from another thread. A critical section lets its owner enter again,
    // so a delivery on the stopping thread would succeed even with the lock held.
    auto streaming = std::async(std::launch::async, [&] {
      Deliver(callback, kIdr);
      Deliver(callback, kP1);
    });
    delivered = streaming.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
  };
  Answer a = GetFrame(1000);
  ASSERT_TRUE(delivered);
  EXPECT_EQ(control.stops, 1);
  EXPECT_EQ(a.result, NORV_OK);
  // No parameter sets were delivered, yet the flag is 1, because the session's first frame carries
  // it; the data is the bare IDR unit.
  EXPECT_EQ(a.hasHeader, 1);
  EXPECT_EQ(Bytes(a.data.begin(), a.data.begin() + a.length), kIdr);
}

TEST_F(Retrieval, NullHostPointersAreAnsweredWithoutTouchingTheQueue) {
  QueueTwoFrames();
  int32_t flag = kUnwritten;
  // Without a length pointer there is no capacity to read and nowhere to report the size, so the
  // call is refused and the queue stays as it was.
  EXPECT_EQ(NORVGetEncodedFrame(nullptr, nullptr, nullptr, &flag), NORV_BUFFER_TOO_SMALL);
  EXPECT_EQ(DefaultRecord().frames.size(), 2u);

  uint32_t length = 1000;
  // The stated 1000 bytes do not count when the buffer is null: the capacity is taken as 0, and
  // the call turns into a query for the size.
  EXPECT_EQ(NORVGetEncodedFrame(nullptr, nullptr, &length, &flag), NORV_BUFFER_TOO_SMALL);
  EXPECT_EQ(length, 55u);
  EXPECT_EQ(flag, kUnwritten);
  EXPECT_EQ(DefaultRecord().frames.size(), 2u);

  Bytes buffer(100);
  length = 100;
  // A missing flag pointer does not hold the frame back; it is delivered and leaves the queue.
  EXPECT_EQ(NORVGetEncodedFrame(nullptr, buffer.data(), &length, nullptr), NORV_OK);
  EXPECT_EQ(length, 55u);
  EXPECT_EQ(DefaultRecord().frames.size(), 1u);

  EXPECT_EQ(NORVGetSPSPPS(nullptr, nullptr, nullptr), NORV_OK);
  length = 100;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, nullptr, &length), NORV_OK);
  EXPECT_EQ(length, 15u);

  std::vector<std::string> expected{"NORVGetEncodedFrame refused: the length pointer is null",
                                    "NORVGetEncodedFrame: the buffer is null, its capacity is taken as 0",
                                    "NORVGetEncodedFrame: the header flag pointer is null, the flag is not stored",
                                    "NORVGetSPSPPS refused: the length pointer is null",
                                    "NORVGetSPSPPS: the buffer is null, its capacity is taken as 0"};
  EXPECT_EQ(LoggedTexts("ERROR"), expected);
}

TEST_F(Retrieval, ParameterSetsAreCopiedOnceKnownSpsFirst) {
  Bytes buffer(64, 0xEE);
  uint32_t length = 64;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 0u);

  QueueTwoFrames();
  // Too small a capacity is not an error here: the result is NORV_OK at 0 and at 14 bytes, and the
  // host sees the shortage from the returned length of 15. Nothing is copied in part.
  length = 0;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(buffer, Bytes(64, 0xEE));
  length = 14;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 15u);
  length = 15;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 15u);
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 15), kSps + kPps);
  EXPECT_EQ(buffer[15], 0xEE);

  // QueueTwoFrames emptied the log, so the very first call is missing here. The line with the size
  // appears just for the call that copied.
  std::vector<std::string> expected{"Entry of NORVGetSPSPPS", "Exit of NORVGetSPSPPS",  "Entry of NORVGetSPSPPS",
                                    "Exit of NORVGetSPSPPS",  "Entry of NORVGetSPSPPS", "Got SPS and PPS size: 15",
                                    "Exit of NORVGetSPSPPS"};
  EXPECT_EQ(LoggedTexts("DEBUG"), expected);
}

TEST_F(Retrieval, ParameterSetsNotYetKnownAreReported) {
  // An SPS without its PPS counts as nothing known: the length is 0, not 9.
  Deliver(callback, kSps);
  TruncateLogFile();
  Bytes buffer(64);
  uint32_t length = 64;
  EXPECT_EQ(NORVGetSPSPPS(nullptr, buffer.data(), &length), NORV_OK);
  EXPECT_EQ(length, 0u);
  std::vector<std::string> expected{"Entry of NORVGetSPSPPS", "Have not got PSP PPS", "Exit of NORVGetSPSPPS"};
  EXPECT_EQ(LoggedTexts("DEBUG"), expected);
}

// The warm-up drops its own frames when it ends, so fetching the parameter
// sets never takes frames from the queue, whatever the settings.
TEST_F(Retrieval, CopyingTheParameterSetsLeavesTheQueueAlone) {
  const int32_t flags[] = {NORV_FLAG_GLOBAL_HEADER, 0};
  for (int32_t f : flags) {
    SCOPED_TRACE(f);
    // The control lent before has to leave the graph before the session is prepared again, as in
    // TearDown.
    DefaultSession()->graph.mediaControl.Detach();
    LendControl(PrepareStreamSession());
    DefaultRecord().params.bit_rate = 4000000;
    DefaultRecord().params.Flags = f;
    QueueTwoFrames();
    Bytes buffer(64);
    for (int call = 0; call < 2; ++call) {
      uint32_t length = 64;
      NORVGetSPSPPS(nullptr, buffer.data(), &length);
      EXPECT_EQ(length, 15u);
      EXPECT_EQ(DefaultRecord().frames.size(), 2u);
    }
  }
}
