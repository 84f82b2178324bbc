// The kit's media sample and the allocator base its allocators share. A
// sample's references count the time it is out; the last Release gives it
// back to its allocator, which it keeps alive meanwhile. Waits for a free
// sample use a condition variable: no kernel round trip per sample.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <atomic>
#include <memory>
#include <vector>

#include "common/win_handles.h"
#include "modules/dshow/media_type.h"

namespace dshow {

class SampleAllocator;

class KitSample final : public IMediaSample {
 public:
  explicit KitSample(SampleAllocator& owner) : owner_(owner) {}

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

  // By the allocator as the sample goes out: fresh properties over bytes.
  void Prepare(BYTE* bytes, long size);

 private:
  SampleAllocator& owner_;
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

// IMemAllocator over a set of KitSamples; the concrete allocator decides what
// it can grant and which bytes a sample carries.
class SampleAllocator : public IMemAllocator {
 public:
  SampleAllocator(const SampleAllocator&) = delete;
  SampleAllocator& operator=(const SampleAllocator&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;

  // Refused while committed or while a sample is out.
  STDMETHODIMP SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override;
  STDMETHODIMP GetProperties(ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP Commit() override;
  // Samples still out stay valid; GetBuffer answers VFW_E_NOT_COMMITTED.
  STDMETHODIMP Decommit() override;
  // Blocks while every sample is out (VFW_E_TIMEOUT with AM_GBF_NOWAIT).
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;
  // Samples give themselves back through their references; nothing else may.
  STDMETHODIMP ReleaseBuffer(IMediaSample* sample) override;

 protected:
  SampleAllocator() = default;
  virtual ~SampleAllocator() = default;

  // Not committed, no sample out, under the lock: what can be granted for
  // request (at least one buffer). A failure refuses the request.
  virtual HRESULT Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) = 0;
  // Under the lock, at every Commit: what the samples need before they go
  // out (memory, say). A failure refuses the commit.
  virtual HRESULT OnCommit();
  // Under the lock, as sample index goes out: its bytes and their number;
  // null refuses the GetBuffer with E_UNEXPECTED.
  virtual BYTE* BytesFor(size_t index, long* size) = 0;
  // Without the lock, once sample index has come back.
  virtual void OnReturned(size_t) {}

  // Sample index, for an allocator whose samples stand for something of
  // their own (a slot of shared memory): VFW_E_NOT_COMMITTED once decommitted,
  // E_UNEXPECTED when it is out already.
  HRESULT LendSample(size_t index, IMediaSample** sample);

  CRITICAL_SECTION* lock() { return lock_.get(); }

 private:
  friend class KitSample;
  void Returned(KitSample* sample);
  // Under the lock: sample index goes out.
  HRESULT HandOut(size_t index, IMediaSample** sample);

  std::atomic<LONG> refs_{1};
  CriticalSection lock_;
  CONDITION_VARIABLE returned_ = CONDITION_VARIABLE_INIT;
  bool committed_ = false;
  bool arranged_ = false;
  size_t out_ = 0;
  ALLOCATOR_PROPERTIES granted_{};
  std::vector<std::unique_ptr<KitSample>> samples_;
  std::vector<bool> isOut_;
};

}  // namespace dshow
