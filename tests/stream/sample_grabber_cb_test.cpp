/*
 * Calls the sample grabber callback directly, as DirectShow's Sample Grabber would, and looks at
 * what reaches the session record. BufferCB logs its entry, takes queueLock and passes the bytes
 * to the splitter, which fills the pending frame and the queue. The tests cover the COM identity,
 * the slot order, the log lines, buffers without bytes and a failed allocation, and check from a
 * second thread that the lock is free afterwards.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <thread>

#include "api/default_session.h"
#include "stream/allocation.h"
#include "stream/sample_grabber_cb.h"
#include "tests/stream/stream_session.h"
#include "tests/support/log_file.h"

namespace {

// A second thread's view of queueLock: free or held.
bool QueueLockFreeForAnotherThread() {
  // The thread that owns a critical section can enter it again, so trying it on the test's own
  // thread would succeed even if BufferCB had kept it. The join comes before the result is read.
  bool entered = false;
  std::thread other([&] {
    entered = TryEnterCriticalSection(&DefaultRecord().queueLock) != FALSE;
    if (entered) LeaveCriticalSection(&DefaultRecord().queueLock);
  });
  other.join();
  return entered;
}

class GrabberCallback : public ::testing::Test {
 protected:
  void SetUp() override { PrepareStreamSession(); }
  // The hook is global; a test that ends early would otherwise leave allocations failing for the
  // tests after it.
  void TearDown() override { SetAllocationFailureHook(nullptr); }
  std::atomic<uint32_t> faulted{0};
  CSampleGrabberCB callback{&DefaultRecord(), &faulted};
};

}  // namespace

TEST_F(GrabberCallback, AnswersForItsTwoInterfacesOnly) {
  EXPECT_EQ(callback.session, &DefaultRecord());
  for (REFIID iid : {IID_IUnknown, IID_ISampleGrabberCB}) {
    void* out = nullptr;
    EXPECT_EQ(callback.QueryInterface(iid, &out), S_OK);
    EXPECT_EQ(out, static_cast<ISampleGrabberCB*>(&callback));
  }
  for (REFIID iid : {IID_ISampleGrabber, IID_IMediaControl, IID_IDispatch, IID_IBaseFilter}) {
    // The odd pointer value shows that a refused query leaves the out parameter as it was.
    void* out = reinterpret_cast<void*>(0x1234);
    EXPECT_EQ(callback.QueryInterface(iid, &out), E_NOINTERFACE);
    EXPECT_EQ(out, reinterpret_cast<void*>(0x1234));
  }
  for (int i = 0; i < 3; ++i) {
    // The count stays at 1 through each pair, so a Release does not end the callback, which is a
    // member of the fixture.
    EXPECT_EQ(callback.AddRef(), 1u);
    EXPECT_EQ(callback.Release(), 1u);
  }
  EXPECT_EQ(callback.SampleCB(1.5, nullptr), S_OK);
  EXPECT_TRUE(DefaultRecord().frames.empty() && DefaultRecord().pendingFrame.empty());
}

// The Sample Grabber calls slot 4 of the interface with the buffer.
TEST_F(GrabberCallback, BufferCBIsTheFifthSlotAndTakesTheBuffer) {
  using BufferCBSlot = HRESULT(STDMETHODCALLTYPE*)(void*, double, BYTE*, LONG);
  void* self = static_cast<ISampleGrabberCB*>(&callback);
  // The table holds QueryInterface, AddRef, Release and SampleCB in slots 0 to 3, then BufferCB in
  // 4. Calling through it checks the order and calling convention that a COM caller depends on.
  auto slot = reinterpret_cast<BufferCBSlot>((*static_cast<void***>(self))[4]);
  Bytes sps = Nal(0x67, 9, 0xA1);
  EXPECT_EQ(slot(self, 0.25, sps.data(), static_cast<LONG>(sps.size())), S_OK);
  EXPECT_EQ(Bytes(DefaultRecord().sps.data(), DefaultRecord().sps.data() + DefaultRecord().sps.size()), sps);
  EXPECT_TRUE(QueueLockFreeForAnotherThread());
}

TEST_F(GrabberCallback, LogsTheEntryLineAndTheSplittersLines) {
  const Bytes sps = Nal(0x67, 9, 0xA1), pps = Nal(0x68, 6, 0xA2), idr = Nal(0x65, 40, 0x91), p = Nal(0x41, 23, 0xE1);
  for (const Bytes* b : {&sps, &pps, &idr, &p}) EXPECT_EQ(Deliver(callback, *b), S_OK);
  std::vector<std::string> expected{
      "Entry of BufferCB. The length of buffer: 9",  "Got SPS",
      "Entry of BufferCB. The length of buffer: 6",  "Got PPS",
      "Entry of BufferCB. The length of buffer: 40", "Got following data",
      "Entry of BufferCB. The length of buffer: 23", "Got following data",
      "Got a new frame, so save the previous one",
  };
  EXPECT_EQ(LoggedTexts("DEBUG"), expected);
  ASSERT_EQ(DefaultRecord().frames.size(), 1u);
  // The P slice closed the frame before it: 9 + 6 + 40 = 55 bytes, the sets in front of the IDR.
  EXPECT_EQ(DefaultRecord().frames.front()->length, sps.size() + pps.size() + idr.size());
}

// Null or empty buffers: the entry line, nothing taken, and the lock is free.
TEST_F(GrabberCallback, BuffersWithoutBytesAreLoggedAndIgnored) {
  // A pending IDR gives the empty buffers something they could damage: it has to keep its 40
  // bytes.
  Deliver(callback, Nal(0x65, 40, 0x91));
  TruncateLogFile();
  BYTE byte = 0;
  EXPECT_EQ(callback.BufferCB(0, nullptr, 64), S_OK);
  EXPECT_EQ(callback.BufferCB(0, &byte, 0), S_OK);
  EXPECT_EQ(callback.BufferCB(0, &byte, -5), S_OK);
  std::vector<std::string> expected{"Entry of BufferCB. The length of buffer: 64",
                                    "Entry of BufferCB. The length of buffer: 0",
                                    "Entry of BufferCB. The length of buffer: -5"};
  EXPECT_EQ(LoggedTexts("DEBUG"), expected);
  EXPECT_EQ(DefaultRecord().pendingFrame.size(), 40u);
  EXPECT_TRUE(DefaultRecord().frames.empty());
  EXPECT_TRUE(QueueLockFreeForAnotherThread());
}

TEST_F(GrabberCallback, AFailedAllocationAnswersZeroAndReleasesTheLock) {
  Deliver(callback, Nal(0x65, 40, 0x91));
  // The P slice begins a new frame, so the pending IDR has to be saved first, and that allocation
  // fails. The IDR stays pending with its 40 bytes, the slice's 23 are not added, and the grabber
  // still gets S_OK.
  SetAllocationFailureHook([](size_t) { return true; });
  EXPECT_EQ(Deliver(callback, Nal(0x41, 23, 0xE1)), S_OK);
  SetAllocationFailureHook(nullptr);
  EXPECT_TRUE(QueueLockFreeForAnotherThread());
  EXPECT_EQ(LoggedTexts("ERROR"), std::vector<std::string>{"can't allocate a new x264 data"});
  EXPECT_TRUE(DefaultRecord().frames.empty());
  EXPECT_EQ(DefaultRecord().pendingFrame.size(), 40u);
}
