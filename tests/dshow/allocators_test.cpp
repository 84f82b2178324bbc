// The kit's memory allocator, which the kit's pins use when no peer offers
// one: how its samples go out and come back, that a waiting GetBuffer wakes,
// that a sample starts clean at every GetBuffer, and its buffers' shapes.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "common/com_ptr.h"
#include "modules/dshow/memory_allocator.h"

namespace {

// Large enough for a partial length such as 17 to differ from the full one. The tests also use one
// byte more than this, 4609, as the smallest length a sample must refuse.
constexpr long kCapacity = 4608;

// Whether the one buffer is out: a GetBuffer that may not wait then times out.
bool BufferIsOut(dshow::MemoryAllocator* allocator) {
  // When the buffer is free the probe takes it and gives it back on leaving this scope, after the
  // result has been compared, so asking changes nothing. An allocator that is not committed fails
  // with another code and reads as false, so the answer has meaning only between Commit and
  // Decommit.
  ComPtr<IMediaSample> probe;
  return allocator->GetBuffer(probe.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT) == VFW_E_TIMEOUT;
}

// One buffer of kCapacity bytes, committed.
ComPtr<dshow::MemoryAllocator> CommittedSingle() {
  ComPtr<dshow::MemoryAllocator> allocator = dshow::MemoryAllocator::Create();
  // The fields are buffer count, buffer size, alignment and prefix. With one buffer, a single
  // GetBuffer that may not wait is enough to tell whether the sample has come back.
  ALLOCATOR_PROPERTIES request{1, kCapacity, 1, 0}, actual{};
  // EXPECT rather than ASSERT, because a fatal assertion returns void and cannot stand in a
  // function that returns a value.
  EXPECT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(allocator->Commit(), S_OK);
  return allocator;
}

}  // namespace

TEST(SampleAllocator, TheSampleComesBackWithItsLastReferenceAndKeepsItsAllocatorAlive) {
  ComPtr<dshow::MemoryAllocator> allocator = CommittedSingle();
  ComPtr<IMediaSample> sample;
  ASSERT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(sample->GetSize(), kCapacity);
  EXPECT_TRUE(BufferIsOut(allocator.get()));

  // The copy holds a reference of its own, so the first Reset below must not bring the buffer back
  // and the second must.
  ComPtr<IMediaSample> held = sample;  // a second holder downstream
  sample.Reset();
  EXPECT_TRUE(BufferIsOut(allocator.get()));
  held.Reset();
  EXPECT_FALSE(BufferIsOut(allocator.get()));

  ASSERT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  // Release reports the count that is left, so the pair reads it without changing it. Had the
  // outstanding sample taken no reference on its allocator, the result would be 1.
  allocator->AddRef();
  EXPECT_EQ(allocator->Release(), 2u) << "the caller's reference and the sample's";
  // From here the sample's reference is the one that keeps the allocator, and with it the memory
  // behind GetPointer, alive.
  allocator.Reset();
  BYTE* bytes = nullptr;
  EXPECT_EQ(sample->GetPointer(&bytes), S_OK);
  // Released by hand because Reset would not show the count. This also lets go of the allocator,
  // whose last holder is the sample.
  EXPECT_EQ(sample->Release(), 0u);
  // The reference was given up by the raw Release above. Without Detach the pointer's destructor
  // would release a sample that is already gone.
  sample.Detach();
}

TEST(SampleAllocator, AWaitingGetBufferWakesWhenTheSampleComesBackOrTheAllocatorIsDecommitted) {
  ComPtr<dshow::MemoryAllocator> allocator = CommittedSingle();
  ComPtr<IMediaSample> out;
  ASSERT_EQ(allocator->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);

  // The return round has to come first: it ends by taking the sample again, so that the decommit
  // round also begins with the buffer out.
  for (bool decommit : {false, true}) {
    SCOPED_TRACE(decommit ? "decommit" : "return");
    // E_PENDING marks a call that has not answered yet, as neither expected result equals it.
    std::atomic<HRESULT> got{E_PENDING};
    std::thread waiter([&] {
      // Local to the thread, so a sample received here goes back before the thread ends. The
      // GetBuffer after the join can then have it without blocking.
      ComPtr<IMediaSample> next;
      got = allocator->GetBuffer(next.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    });
    // Gives the thread time to reach GetBuffer. A call that returned early instead of waiting
    // would normally have stored its result by then.
    Sleep(50);
    EXPECT_EQ(got.load(), E_PENDING) << "the sample is still out";
    if (decommit) {
      allocator->Decommit();
    } else {
      out.Reset();
    }
    waiter.join();
    EXPECT_EQ(got.load(), decommit ? VFW_E_NOT_COMMITTED : S_OK);
    if (!decommit) {
      ASSERT_EQ(allocator->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    }
  }
  // This sample was out during the Decommit above. It goes back while the allocator is
  // decommitted, and the NOWAIT call below succeeds only if that return was counted.
  out.Reset();
  EXPECT_EQ(allocator->Commit(), S_OK);
  EXPECT_EQ(allocator->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT), S_OK)
      << "committed again, with the sample back";
}

TEST(SampleAllocator, EverySampleStartsWithoutTheLastOnesProperties) {
  ComPtr<dshow::MemoryAllocator> allocator = CommittedSingle();
  REFERENCE_TIME start = 0, stop = 0;
  LONGLONG mediaStart = 0, mediaStop = 0;
  AM_MEDIA_TYPE* type = nullptr;
  // There is one buffer, so round 1 gets the memory of round 0 again. Whatever round 0 set must be
  // gone by then, including the length of 17, which has to read 4608 once more.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ComPtr<IMediaSample> sample;
    ASSERT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->GetMediaTime(&mediaStart, &mediaStop), VFW_E_MEDIA_TIME_NOT_SET);
    EXPECT_EQ(sample->IsSyncPoint(), S_FALSE);
    EXPECT_EQ(sample->IsPreroll(), S_FALSE);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetMediaType(&type), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), kCapacity);

    // Reference times count units of 100 ns, so each sample lasts 40 ms: 400000 to 800000 in round
    // 0 and 800000 to 1200000 in round 1. Different values keep a stale time from passing for a
    // new one.
    REFERENCE_TIME from = 400000 * (round + 1), to = from + 400000;
    // A start without a stop is valid, and GetTime then answers with a success code of its own
    // instead of S_OK.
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
    // GetMediaType hands out a copy that belongs to the caller, so it is freed here and the sample
    // keeps its own.
    dshow::DeleteTaskMediaType(type);
    EXPECT_EQ(sample->SetActualDataLength(kCapacity + 1), VFW_E_BUFFER_OVERFLOW);
    EXPECT_EQ(sample->SetActualDataLength(17), S_OK);
    EXPECT_EQ(sample->GetActualDataLength(), 17);
  }
}

// The kit's own allocator: as many buffers as asked, each with its prefix
// and alignment, kept across commits, and valid while out after a decommit.
TEST(MemoryAllocator, GivesEachBufferItsSizePrefixAndAlignmentAndKeepsThemAcrossCommits) {
  ComPtr<dshow::MemoryAllocator> allocator = dshow::MemoryAllocator::Create();
  // Three buffers of 1000 bytes, each aligned to 64 with 8 bytes in front. The prefix is not part
  // of the 1000, so a buffer takes up at least 1008 bytes.
  ALLOCATOR_PROPERTIES request{3, 1000, 64, 8}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 3);
  EXPECT_EQ(actual.cbBuffer, 1000);
  EXPECT_EQ(actual.cbAlign, 64);
  EXPECT_EQ(actual.cbPrefix, 8);
  ComPtr<IMediaSample> none;
  // The flags allow waiting, yet an allocator that is not committed must answer at once.
  EXPECT_EQ(allocator->GetBuffer(none.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->Commit(), S_OK);

  std::vector<ComPtr<IMediaSample>> out(3);
  std::vector<BYTE*> bytes(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(allocator->GetBuffer(out[i].ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(out[i]->GetPointer(&bytes[i]), S_OK);
    EXPECT_EQ(out[i]->GetSize(), 1000);
    // GetPointer points past the prefix, so it is the address 8 bytes earlier that is a multiple
    // of 64. The data itself starts at an offset of 8.
    EXPECT_EQ((reinterpret_cast<uintptr_t>(bytes[i]) - 8) % 64, 0u) << "the prefix starts aligned";
    // Buffer i is filled with i + 1. The checks after the decommit look for these marks: 2 in the
    // second buffer, 1 in the first.
    std::memset(bytes[i] - 8, i + 1, 1008);  // the prefix and the buffer are the sample's to write
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) EXPECT_GE(std::abs(bytes[i] - bytes[j]), 1008) << "buffers overlap";
  }
  EXPECT_EQ(allocator->GetBuffer(none.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  // Decommitted with samples out: they stay whole, and the same buffers come
  // back at the next commit.
  ASSERT_EQ(allocator->Decommit(), S_OK);
  // The last byte of the second buffer, which must still be readable although the allocator is
  // decommitted.
  EXPECT_EQ(bytes[1][999], 2);
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  // Returned in the order 0, 1, 2. The check on the reused pointer below expects the first buffer
  // to be handed out first again.
  for (auto& sample : out) sample.Reset();
  ASSERT_EQ(allocator->Commit(), S_OK);
  ComPtr<IMediaSample> again;
  ASSERT_EQ(allocator->GetBuffer(again.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  BYTE* reused = nullptr;
  ASSERT_EQ(again->GetPointer(&reused), S_OK);
  EXPECT_EQ(reused, bytes[0]);
  EXPECT_EQ(reused[0], 1) << "no fresh memory";
  // With no buffer out, the refusal that follows can only be about the commit.
  again.Reset();
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(allocator->Decommit(), S_OK);

  struct Row {
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
  };
  // An alignment of 3 is no power of two. 131072 is one and is refused all the same, so being a
  // power of two is not enough.
  const Row rows[] = {{{0, 0, 0, 0}, S_OK}, {{1, 16, 3, 0}, VFW_E_BADALIGN}, {{1, 16, 128 * 1024, 0}, VFW_E_BADALIGN}};
  for (const Row& row : rows) {
    ALLOCATOR_PROPERTIES r = row.request;
    EXPECT_EQ(allocator->SetProperties(&r, &actual), row.result) << r.cbAlign;
  }
  // Zeros are raised to the least that works: one buffer of one byte with an alignment of 1.
  ALLOCATOR_PROPERTIES least{0, 0, 0, 0};
  ASSERT_EQ(allocator->SetProperties(&least, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 1);
  EXPECT_EQ(actual.cbBuffer, 1);
  EXPECT_EQ(actual.cbAlign, 1);
}

namespace {

// Samples that stand for slots of their own: sample i is lent over slot i's
// bytes, and its return is told.
class SlotAllocator final : public dshow::SampleAllocator {
 public:
  static ComPtr<SlotAllocator> Create() { return ComPtr<SlotAllocator>::Adopt(new SlotAllocator); }
  HRESULT Lend(size_t index, IMediaSample** sample) { return LendSample(index, sample); }
  // Slot indexes in the order their samples came back, so a return told twice would show as a
  // repeated entry.
  std::vector<size_t> returned;

 protected:
  // Grants the request as it stands except for the count, which is tied to the array: a request
  // for 1 buffer is granted 3.
  HRESULT Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) override {
    *granted = request;
    granted->cBuffers = kSlots;
    return S_OK;
  }
  // The index is used without a check here. The test asks Lend for slot 3 and expects the refusal
  // to come from the base class.
  BYTE* BytesFor(size_t index, long* size) override {
    *size = kSlotBytes;
    return slots_[index];
  }
  void OnReturned(size_t index) override { returned.push_back(index); }

 private:
  static constexpr long kSlots = 3;
  static constexpr long kSlotBytes = 16;
  SlotAllocator() = default;
  BYTE slots_[kSlots][kSlotBytes] = {};
};

}  // namespace

TEST(SampleAllocator, ASampleIsLentForItsSlotAndItsReturnIsToldOnce) {
  ComPtr<SlotAllocator> allocator = SlotAllocator::Create();
  ALLOCATOR_PROPERTIES request{1, 16, 1, 0}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  ComPtr<IMediaSample> sample;
  EXPECT_EQ(allocator->Lend(1, sample.ReleaseAndGetAddressOf()), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->Commit(), S_OK);
  ASSERT_EQ(allocator->Lend(1, sample.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IMediaSample> again;
  // Unlike a waiting GetBuffer, lending names one slot, so a slot that is out is an error and not
  // a reason to wait.
  EXPECT_EQ(allocator->Lend(1, again.ReleaseAndGetAddressOf()), E_UNEXPECTED) << "slot 1 is out";
  EXPECT_EQ(allocator->Lend(3, again.ReleaseAndGetAddressOf()), E_UNEXPECTED) << "there is no slot 3";
  ASSERT_EQ(allocator->Lend(0, again.ReleaseAndGetAddressOf()), S_OK);
  BYTE* first = nullptr;
  BYTE* second = nullptr;
  sample->GetPointer(&first);
  again->GetPointer(&second);
  // The slots are rows of one array, so slot 1 begins 16 bytes after slot 0.
  EXPECT_EQ(first - second, 16) << "each sample carries its own slot's bytes";
  ComPtr<IMediaSample> held = sample;
  sample.Reset();
  EXPECT_TRUE(allocator->returned.empty()) << "a holder is left";
  held.Reset();
  again.Reset();
  // Slot 1 had two holders and is listed once, at its last release, ahead of slot 0.
  EXPECT_EQ(allocator->returned, (std::vector<size_t>{1, 0}));
  ASSERT_EQ(allocator->Decommit(), S_OK);
  // Slot 2 was never lent, so the decommit is the one reason left to refuse it.
  EXPECT_EQ(allocator->Lend(2, sample.ReleaseAndGetAddressOf()), VFW_E_NOT_COMMITTED);
}
