// The allocator whose one sample carries memory its owner lends: what it
// answers a connection, how its sample goes out and comes back, and that a
// sample starts clean at every GetBuffer.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <thread>
#include <vector>

#include "common/com_ptr.h"
#include "modules/dshow/lending_allocator.h"

namespace {

constexpr long kCapacity = 4608;

// Brings an allocator to the state where GetBuffer succeeds: properties, then Commit, then a loan.
// The memory is borrowed, so the vector must outlive the samples and keep its size. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
ComPtr<dshow::LendingAllocator> Committed(std::vector<BYTE>& memory) {
  ComPtr<dshow::LendingAllocator> lender = dshow::LendingAllocator::Create(kCapacity);
  ALLOCATOR_PROPERTIES request{1, kCapacity, 1, 0}, actual{};
  EXPECT_EQ(lender->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(lender->Commit(), S_OK);
  lender->Lend(memory.data(), static_cast<long>(memory.size()));
  return lender;
}

}  // namespace

TEST(LendingAllocator, OffersOneBufferOfItsCapacityAndNoPrefix) {
  struct Row {
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
    ALLOCATOR_PROPERTIES actual;
  };
  // A request for more or larger buffers succeeds with the real figures in actual, so a caller has
  // to compare them. A prefix or an unsuitable alignment is refused instead: 3 is no power of two,
  // and 8192 is one but is still turned down.
  const Row rows[] = {
      {{1, kCapacity, 1, 0}, S_OK, {1, kCapacity, 1, 0}},
      {{0, 0, 0, 0}, S_OK, {1, kCapacity, 1, 0}},
      {{4, kCapacity, 16, 0}, S_OK, {1, kCapacity, 16, 0}},   // fewer buffers than asked: the pin falls back
      {{1, kCapacity + 1, 1, 0}, S_OK, {1, kCapacity, 1, 0}},  // smaller than asked: the same
      {{1, kCapacity, 1, 8}, VFW_E_BADALIGN, {}},
      {{1, kCapacity, 3, 0}, VFW_E_BADALIGN, {}},
      {{1, kCapacity, 8192, 0}, VFW_E_BADALIGN, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.request.cBuffers << " " << row.request.cbBuffer << " "
                                    << row.request.cbAlign << " " << row.request.cbPrefix);
    ComPtr<dshow::LendingAllocator> lender = dshow::LendingAllocator::Create(kCapacity);
    ALLOCATOR_PROPERTIES request = row.request, actual{};
    ASSERT_EQ(lender->SetProperties(&request, &actual), row.result);
    if (row.result != S_OK) {
      // A refused request must leave no properties behind, so Commit has no size to work with.
      EXPECT_EQ(lender->Commit(), VFW_E_SIZENOTSET);
      continue;
    }
    EXPECT_EQ(actual.cBuffers, row.actual.cBuffers);
    EXPECT_EQ(actual.cbBuffer, row.actual.cbBuffer);
    EXPECT_EQ(actual.cbAlign, row.actual.cbAlign);
    EXPECT_EQ(actual.cbPrefix, 0);
    ASSERT_EQ(lender->Commit(), S_OK);
    // Properties are frozen from Commit on, even when the request is the one already accepted.
    EXPECT_EQ(lender->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  }
}

TEST(LendingAllocator, TheSampleCarriesTheLentMemoryAndComesBackWithItsLastReference) {
  std::vector<BYTE> memory(kCapacity, 0x5A);
  ComPtr<dshow::LendingAllocator> lender = dshow::LendingAllocator::Create(kCapacity);
  ComPtr<IMediaSample> sample;
  // No properties, no Commit and no loan yet: the missing Commit is what gets reported. Once
  // committed, the missing loan has an error of its own.
  EXPECT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ALLOCATOR_PROPERTIES request{1, kCapacity, 1, 0}, actual{};
  ASSERT_EQ(lender->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(lender->Commit(), S_OK);
  EXPECT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), E_UNEXPECTED)
      << "nothing lent yet";

  // The loan is shorter than the capacity on purpose: the sample must report the 1000 bytes lent,
  // not 4608.
  lender->Lend(memory.data(), 1000);
  ASSERT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  BYTE* bytes = nullptr;
  ASSERT_EQ(sample->GetPointer(&bytes), S_OK);
  EXPECT_EQ(bytes, memory.data());
  EXPECT_EQ(sample->GetSize(), 1000);
  EXPECT_EQ(sample->GetActualDataLength(), 1000);
  EXPECT_TRUE(lender->InUse());

  ComPtr<IMediaSample> second;
  // The only sample is out, so without AM_GBF_NOWAIT this call would block the test's single
  // thread for good.
  EXPECT_EQ(lender->GetBuffer(second.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  ComPtr<IMediaSample> held = sample;  // a second holder downstream
  sample.Reset();
  EXPECT_TRUE(lender->InUse());
  held.Reset();
  EXPECT_FALSE(lender->InUse());

  // The sample keeps its allocator alive while it is out.
  ASSERT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  // The AddRef and Release pair changes nothing; it is there to read the count that Release
  // returns.
  lender->AddRef();
  EXPECT_EQ(lender->Release(), 2u) << "the caller's reference and the sample's";
  // From here the sample's reference alone keeps the allocator alive, and GetPointer must still
  // work.
  lender.Reset();
  EXPECT_EQ(sample->GetPointer(&bytes), S_OK);
  EXPECT_EQ(sample->Release(), 0u);
  // The Release above already gave up the last reference, so the ComPtr has to forget its pointer
  // or its destructor would release a destroyed object.
  sample.Detach();
}

TEST(LendingAllocator, AWaitingGetBufferWakesWhenTheSampleComesBackOrTheAllocatorIsDecommitted) {
  std::vector<BYTE> memory(kCapacity);
  ComPtr<dshow::LendingAllocator> lender = Committed(memory);
  ComPtr<IMediaSample> out;
  ASSERT_EQ(lender->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);

  // The return round goes first because it needs a committed allocator, and the decommit round
  // leaves it decommitted.
  for (bool decommit : {false, true}) {
    SCOPED_TRACE(decommit ? "decommit" : "return");
    // E_PENDING stands for a call that has not returned; neither outcome checked below equals it.
    std::atomic<HRESULT> got{E_PENDING};
    std::thread waiter([&] {
      // Being local to the thread, this reference is dropped before join returns, so the sample is
      // free again for the main thread.
      ComPtr<IMediaSample> next;
      got = lender->GetBuffer(next.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    });
    // Gives the waiter time to get into GetBuffer before its result is checked.
    Sleep(50);
    EXPECT_EQ(got.load(), E_PENDING) << "the sample is still out";
    if (decommit) {
      lender->Decommit();
    } else {
      out.Reset();
    }
    waiter.join();
    EXPECT_EQ(got.load(), decommit ? VFW_E_NOT_COMMITTED : S_OK);
    if (!decommit) {
      // Takes the sample out again so that the decommit round also starts with a waiter that has
      // to block.
      ASSERT_EQ(lender->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    }
  }
  // This sample was handed out before Decommit and can still come back afterwards. The GetBuffer
  // below succeeds without a new Lend or SetProperties, so both outlast a decommit and a fresh
  // Commit.
  out.Reset();
  EXPECT_FALSE(lender->InUse());
  EXPECT_EQ(lender->Commit(), S_OK);
  EXPECT_EQ(lender->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK) << "committed again";
}

TEST(LendingAllocator, EverySampleStartsWithoutTheLastOnesProperties) {
  std::vector<BYTE> memory(kCapacity);
  ComPtr<dshow::LendingAllocator> lender = Committed(memory);
  REFERENCE_TIME start = 0, stop = 0;
  LONGLONG mediaStart = 0, mediaStop = 0;
  AM_MEDIA_TYPE* type = nullptr;
  // Round 0 finds a fresh sample and then sets every property; round 1 gets the sample back and
  // must find none of them. The ComPtr inside the loop body returns it between the rounds.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), kCapacity);

    // In units of 100 ns, round 0 runs from 40 to 80 ms and round 1 from 80 to 120 ms, so a time
    // left over from the first round could not pass for the second's.
    REFERENCE_TIME from = 400000 * (round + 1), to = from + 400000;
    // A null stop is allowed and gives a sample with a start only, which GetTime reports with a
    // success code of its own.
    ASSERT_EQ(sample->SetTime(&from, nullptr), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    EXPECT_EQ(start, from);
    ASSERT_EQ(sample->SetTime(&from, &to), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), S_OK);
    EXPECT_EQ(stop, to);
    LONGLONG frame = round;
    ASSERT_EQ(sample->SetMediaTime(&frame, &frame), S_OK);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), S_OK);
    EXPECT_EQ(sample->SetSyncPoint(TRUE), S_OK);
    EXPECT_EQ(sample->SetPreroll(TRUE), S_OK);
    EXPECT_EQ(sample->SetDiscontinuity(TRUE), S_OK);
    EXPECT_EQ(sample->IsSyncPoint(), S_OK);
    EXPECT_EQ(sample->IsPreroll(), S_OK);
    EXPECT_EQ(sample->IsDiscontinuity(), S_OK);
    AM_MEDIA_TYPE changed{};
    changed.majortype = MEDIATYPE_Video;
    ASSERT_EQ(sample->SetMediaType(&changed), S_OK);
    ASSERT_EQ(sample->GetMediaType(&type), S_OK);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    // GetMediaType hands out a copy that the caller has to free, format block included.
    dshow::DeleteTaskMediaType(type);
    // One byte past the capacity is refused. The 17 set next is what makes the full length
    // expected at the top of round 1 a real check.
    EXPECT_EQ(sample->SetActualDataLength(kCapacity + 1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(17), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 17);
  }
}
