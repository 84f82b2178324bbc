// An allocator of one sample whose bytes are lent by the pin's owner for each
// delivery: a source can hand downstream the memory its picture already
// stands in, instead of copying it into a buffer of the allocator's own. The
// owner lends the memory before GetBuffer and may reuse it once the sample is
// back (InUse false). Waits use a condition variable: no kernel round trip
// per sample.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>

#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "modules/dshow/media_type.h"

namespace dshow {

class LendingAllocator;

// The allocator's one sample. Its references count the time downstream holds
// it; the last Release gives it back to the allocator.
class LentSample final : public IMediaSample {
 public:
  explicit LentSample(LendingAllocator& owner) : owner_(owner) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP GetPointer(BYTE** buffer) override;
  STDMETHODIMP_(long) GetSize() override { return size_; }
  STDMETHODIMP GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  STDMETHODIMP SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) override;
  STDMETHODIMP IsSyncPoint() override { return syncPoint_ ? S_OK : S_FALSE; }
  STDMETHODIMP SetSyncPoint(BOOL value) override;
  STDMETHODIMP IsPreroll() override { return preroll_ ? S_OK : S_FALSE; }
  STDMETHODIMP SetPreroll(BOOL value) override;
  STDMETHODIMP_(long) GetActualDataLength() override { return actual_; }
  STDMETHODIMP SetActualDataLength(long length) override;
  STDMETHODIMP GetMediaType(AM_MEDIA_TYPE** type) override;
  STDMETHODIMP SetMediaType(AM_MEDIA_TYPE* type) override;
  STDMETHODIMP IsDiscontinuity() override { return discontinuity_ ? S_OK : S_FALSE; }
  STDMETHODIMP SetDiscontinuity(BOOL value) override;
  STDMETHODIMP GetMediaTime(LONGLONG* start, LONGLONG* stop) override;
  STDMETHODIMP SetMediaTime(LONGLONG* start, LONGLONG* stop) override;

  // By the allocator, while it holds the sample: fresh properties over bytes.
  void Prepare(BYTE* bytes, long size);

 private:
  LendingAllocator& owner_;
  std::atomic<LONG> refs_{0};
  BYTE* bytes_ = nullptr;
  long size_ = 0;
  long actual_ = 0;
  bool timeValid_ = false, stopValid_ = false, mediaTimeValid_ = false;
  REFERENCE_TIME start_ = 0, stop_ = 0;
  LONGLONG mediaStart_ = 0, mediaStop_ = 0;
  bool syncPoint_ = false, preroll_ = false, discontinuity_ = false;
  bool typeChanged_ = false;
  MediaType type_;
};

class LendingAllocator final : public IMemAllocator {
 public:
  // capacity: the most bytes the owner will lend, the buffer size it offers.
  static ComPtr<LendingAllocator> Create(long capacity);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // One buffer of at most capacity bytes, no prefix, any alignment up to a
  // page (lent views are page-aligned). A request for more fails or is
  // answered with less, so that the pin falls back to another allocator.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP Commit() override;
  STDMETHODIMP Decommit() override;
  // Blocks while the sample is out (VFW_E_TIMEOUT with AM_GBF_NOWAIT), and
  // answers VFW_E_NOT_COMMITTED once decommitted; E_UNEXPECTED with nothing lent.
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

  // The memory the next sample carries, size bytes of it (at most capacity).
  // Not while the sample is out.
  void Lend(BYTE* bytes, long size);
  // The sample is held downstream: the lent memory is still in use.
  bool InUse();

 private:
  friend class LentSample;
  explicit LendingAllocator(long capacity);
  ~LendingAllocator() = default;
  // The sample's last reference went.
  void Returned();
  HRESULT GetPropertiesLocked(ALLOCATOR_PROPERTIES* props) const;

  std::atomic<LONG> refs_{1};
  const long capacity_;
  CriticalSection lock_;
  CONDITION_VARIABLE returned_ = CONDITION_VARIABLE_INIT;
  bool committed_ = false;
  bool out_ = false;
  bool propertiesSet_ = false;
  long align_ = 1;
  BYTE* lent_ = nullptr;
  long lentSize_ = 0;
  LentSample sample_{*this};
};

}  // namespace dshow
