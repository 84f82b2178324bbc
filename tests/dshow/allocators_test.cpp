// The kit's allocators. The lending one, whose one sample carries memory its
// owner lends: what it answers a connection, how its sample goes out and
// comes back, and that a sample starts clean at every GetBuffer. The memory
// one, which the kit's pins use when no peer offers an allocator.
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
#include "modules/dshow/lending_allocator.h"
#include "modules/dshow/memory_allocator.h"

namespace {

constexpr long kCapacity = 4608;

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
  const Row rows[] = {
      {{1, kCapacity, 1, 0}, S_OK, {1, kCapacity, 1, 0}},
      {{0, 0, 0, 0}, S_OK, {1, kCapacity, 1, 0}},
      {{4, kCapacity, 16, 0}, S_OK, {1, kCapacity, 16, 0}},    // fewer buffers than asked: the pin falls back
      {{1, kCapacity + 1, 1, 0}, S_OK, {1, kCapacity, 1, 0}},  // smaller than asked: the same
      {{1, kCapacity, 1, 8}, VFW_E_BADALIGN, {}},
      {{1, kCapacity, 3, 0}, VFW_E_BADALIGN, {}},
      {{1, kCapacity, 8192, 0}, VFW_E_BADALIGN, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.request.cBuffers << " " << row.request.cbBuffer << " " << row.request.cbAlign
                                    << " " << row.request.cbPrefix);
    ComPtr<dshow::LendingAllocator> lender = dshow::LendingAllocator::Create(kCapacity);
    ALLOCATOR_PROPERTIES request = row.request, actual{};
    ASSERT_EQ(lender->SetProperties(&request, &actual), row.result);
    if (row.result != S_OK) {
      EXPECT_EQ(lender->Commit(), VFW_E_SIZENOTSET);
      continue;
    }
    EXPECT_EQ(actual.cBuffers, row.actual.cBuffers);
    EXPECT_EQ(actual.cbBuffer, row.actual.cbBuffer);
    EXPECT_EQ(actual.cbAlign, row.actual.cbAlign);
    EXPECT_EQ(actual.cbPrefix, 0);
    ASSERT_EQ(lender->Commit(), S_OK);
    EXPECT_EQ(lender->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  }
}

TEST(LendingAllocator, TheSampleCarriesTheLentMemoryAndComesBackWithItsLastReference) {
  std::vector<BYTE> memory(kCapacity, 0x5A);
  ComPtr<dshow::LendingAllocator> lender = dshow::LendingAllocator::Create(kCapacity);
  ComPtr<IMediaSample> sample;
  EXPECT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ALLOCATOR_PROPERTIES request{1, kCapacity, 1, 0}, actual{};
  ASSERT_EQ(lender->SetProperties(&request, &actual), S_OK);
  ASSERT_EQ(lender->Commit(), S_OK);
  EXPECT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), E_UNEXPECTED)
      << "nothing lent yet";

  lender->Lend(memory.data(), 1000);
  ASSERT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  BYTE* bytes = nullptr;
  ASSERT_EQ(sample->GetPointer(&bytes), S_OK);
  EXPECT_EQ(bytes, memory.data());
  EXPECT_EQ(sample->GetSize(), 1000);
  EXPECT_EQ(sample->GetActualDataLength(), 1000);
  EXPECT_TRUE(lender->InUse());

  ComPtr<IMediaSample> second;
  EXPECT_EQ(lender->GetBuffer(second.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);
  ComPtr<IMediaSample> held = sample;  // a second holder downstream
  sample.Reset();
  EXPECT_TRUE(lender->InUse());
  held.Reset();
  EXPECT_FALSE(lender->InUse());

  // The sample keeps its allocator alive while it is out.
  ASSERT_EQ(lender->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  lender->AddRef();
  EXPECT_EQ(lender->Release(), 2u) << "the caller's reference and the sample's";
  lender.Reset();
  EXPECT_EQ(sample->GetPointer(&bytes), S_OK);
  EXPECT_EQ(sample->Release(), 0u);
  sample.Detach();
}

TEST(LendingAllocator, AWaitingGetBufferWakesWhenTheSampleComesBackOrTheAllocatorIsDecommitted) {
  std::vector<BYTE> memory(kCapacity);
  ComPtr<dshow::LendingAllocator> lender = Committed(memory);
  ComPtr<IMediaSample> out;
  ASSERT_EQ(lender->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);

  for (bool decommit : {false, true}) {
    SCOPED_TRACE(decommit ? "decommit" : "return");
    std::atomic<HRESULT> got{E_PENDING};
    std::thread waiter([&] {
      ComPtr<IMediaSample> next;
      got = lender->GetBuffer(next.ReleaseAndGetAddressOf(), nullptr, nullptr, 0);
    });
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
      ASSERT_EQ(lender->GetBuffer(out.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    }
  }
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

    REFERENCE_TIME from = 400000 * (round + 1), to = from + 400000;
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
  ALLOCATOR_PROPERTIES request{3, 1000, 64, 8}, actual{};
  ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 3);
  EXPECT_EQ(actual.cbBuffer, 1000);
  EXPECT_EQ(actual.cbAlign, 64);
  EXPECT_EQ(actual.cbPrefix, 8);
  ComPtr<IMediaSample> none;
  EXPECT_EQ(allocator->GetBuffer(none.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
  ASSERT_EQ(allocator->Commit(), S_OK);

  std::vector<ComPtr<IMediaSample>> out(3);
  std::vector<BYTE*> bytes(3);
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(allocator->GetBuffer(out[i].ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(out[i]->GetPointer(&bytes[i]), S_OK);
    EXPECT_EQ(out[i]->GetSize(), 1000);
    EXPECT_EQ((reinterpret_cast<uintptr_t>(bytes[i]) - 8) % 64, 0u) << "the prefix starts aligned";
    std::memset(bytes[i] - 8, i + 1, 1008);  // the prefix and the buffer are the sample's to write
  }
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < i; ++j) EXPECT_GE(std::abs(bytes[i] - bytes[j]), 1008) << "buffers overlap";
  }
  EXPECT_EQ(allocator->GetBuffer(none.ReleaseAndGetAddressOf(), nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

  // Decommitted with samples out: they stay whole, and the same buffers come
  // back at the next commit.
  ASSERT_EQ(allocator->Decommit(), S_OK);
  EXPECT_EQ(bytes[1][999], 2);
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_BUFFERS_OUTSTANDING);
  for (auto& sample : out) sample.Reset();
  ASSERT_EQ(allocator->Commit(), S_OK);
  ComPtr<IMediaSample> again;
  ASSERT_EQ(allocator->GetBuffer(again.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
  BYTE* reused = nullptr;
  ASSERT_EQ(again->GetPointer(&reused), S_OK);
  EXPECT_EQ(reused, bytes[0]);
  EXPECT_EQ(reused[0], 1) << "no fresh memory";
  again.Reset();
  EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
  ASSERT_EQ(allocator->Decommit(), S_OK);

  struct Row {
    ALLOCATOR_PROPERTIES request;
    HRESULT result;
  };
  const Row rows[] = {{{0, 0, 0, 0}, S_OK}, {{1, 16, 3, 0}, VFW_E_BADALIGN}, {{1, 16, 128 * 1024, 0}, VFW_E_BADALIGN}};
  for (const Row& row : rows) {
    ALLOCATOR_PROPERTIES r = row.request;
    EXPECT_EQ(allocator->SetProperties(&r, &actual), row.result) << r.cbAlign;
  }
  ALLOCATOR_PROPERTIES least{0, 0, 0, 0};
  ASSERT_EQ(allocator->SetProperties(&least, &actual), S_OK);
  EXPECT_EQ(actual.cBuffers, 1);
  EXPECT_EQ(actual.cbBuffer, 1);
  EXPECT_EQ(actual.cbAlign, 1);
}
