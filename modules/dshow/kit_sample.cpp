#include "modules/dshow/kit_sample.h"

#include <new>

#include "modules/dshow/base_filter.h"

namespace dshow {

STDMETHODIMP KitSample::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) return ShareInterface<IMediaSample>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) KitSample::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) KitSample::Release() {
  // The result is kept in a local because after Returned another thread may have the sample out
  // again, with refs_ back at 1.
  LONG left = --refs_;
  if (left == 0) {
    // The allocator may go with its reference, and the sample with it.
    SampleAllocator& owner = owner_;
    // Returned goes first: it needs the allocator's lock and lists, which the Release after it may
    // destroy.
    owner.Returned(this);
    owner.Release();
  }
  return static_cast<ULONG>(left);
}

// Called with the slot already claimed and nobody holding a reference, so the count can simply be
// set. The actual length starts at the full size; a producer that writes less has to call
// SetActualDataLength.
void KitSample::Prepare(BYTE* bytes, long size) {
  refs_ = 1;
  bytes_ = bytes;
  size_ = size;
  actual_ = size;
  timeValid_ = stopValid_ = mediaTimeValid_ = false;
  syncPoint_ = preroll_ = discontinuity_ = false;
  typeChanged_ = false;
  type_.Clear();
}

STDMETHODIMP KitSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = bytes_;
  return S_OK;
}

STDMETHODIMP KitSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  // With a start of 5000 and no stop the caller gets 5000 and 5001, under a success code that says
  // the stop is made up.
  if (!stopValid_) {
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return S_OK;
}

STDMETHODIMP KitSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  // A null start clears both times, even when a stop is passed; a start alone leaves the stop
  // unset.
  timeValid_ = start != nullptr;
  stopValid_ = timeValid_ && stop != nullptr;
  if (timeValid_) start_ = *start;
  if (stopValid_) stop_ = *stop;
  return S_OK;
}

STDMETHODIMP KitSample::SetSyncPoint(BOOL value) {
  syncPoint_ = value != FALSE;
  return S_OK;
}

STDMETHODIMP KitSample::SetPreroll(BOOL value) {
  preroll_ = value != FALSE;
  return S_OK;
}

STDMETHODIMP KitSample::SetActualDataLength(long length) {
  // Zero and exactly size_ are both accepted.
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

STDMETHODIMP KitSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  // S_FALSE with a null type means no change of format comes with this sample; otherwise the
  // caller owns the copy.
  if (!typeChanged_) return S_FALSE;
  *type = CreateTaskMediaType(type_.get());
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP KitSample::SetMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) {
    typeChanged_ = false;
    type_.Clear();
    return S_OK;
  }
  // If the copy fails, type_ keeps its old contents but the flag goes down, so GetMediaType
  // reports no change.
  HRESULT hr = type_.Set(*type);
  typeChanged_ = SUCCEEDED(hr);
  return hr;
}

STDMETHODIMP KitSample::SetDiscontinuity(BOOL value) {
  discontinuity_ = value != FALSE;
  return S_OK;
}

STDMETHODIMP KitSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = mediaStart_;
  *stop = mediaStop_;
  return S_OK;
}

STDMETHODIMP KitSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  // Unlike SetTime, a missing stop clears the whole media time.
  if (start == nullptr || stop == nullptr) {
    mediaTimeValid_ = false;
    return S_OK;
  }
  mediaTimeValid_ = true;
  mediaStart_ = *start;
  mediaStop_ = *stop;
  return S_OK;
}

STDMETHODIMP SampleAllocator::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMemAllocator) return ShareInterface<IMemAllocator>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) SampleAllocator::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) SampleAllocator::Release() {
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP SampleAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  CriticalSectionLock hold(lock_.get());
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  // Decommit leaves samples out, so not being committed is not enough: shrinking samples_ would
  // destroy one that somebody still holds.
  if (out_ != 0) return VFW_E_BUFFERS_OUTSTANDING;
  ALLOCATOR_PROPERTIES granted{};
  HRESULT hr = Arrange(*request, &granted);
  if (FAILED(hr)) return hr;
  // Stays false until both lists fit the new grant, so Commit is refused if memory runs out
  // halfway.
  arranged_ = false;
  try {
    // Existing samples are reused. With 3 present, a grant of 5 adds 2, and a grant of 1 makes the
    // resize below drop the last 2.
    while (samples_.size() < static_cast<size_t>(granted.cBuffers)) {
      samples_.push_back(std::make_unique<KitSample>(*this));
    }
    samples_.resize(static_cast<size_t>(granted.cBuffers));
    isOut_.assign(samples_.size(), false);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  granted_ = granted;
  arranged_ = true;
  *actual = granted;
  return S_OK;
}

STDMETHODIMP SampleAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  CriticalSectionLock hold(lock_.get());
  *props = granted_;
  return S_OK;
}

STDMETHODIMP SampleAllocator::Commit() {
  CriticalSectionLock hold(lock_.get());
  if (!arranged_) return VFW_E_SIZENOTSET;
  HRESULT hr = OnCommit();
  if (FAILED(hr)) return hr;
  committed_ = true;
  return S_OK;
}

STDMETHODIMP SampleAllocator::Decommit() {
  CriticalSectionLock hold(lock_.get());
  committed_ = false;
  // Every waiter has to wake, see committed_ false and leave GetBuffer.
  WakeAllConditionVariable(&returned_);
  return S_OK;
}

STDMETHODIMP SampleAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  CriticalSectionLock hold(lock_.get());
  for (;;) {
    if (!committed_) return VFW_E_NOT_COMMITTED;
    if (out_ < samples_.size()) break;
    if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
    SleepConditionVariableCS(&returned_, lock_.get(), INFINITE);
  }
  size_t index = 0;
  while (isOut_[index]) ++index;
  return HandOut(index, sample);
}

HRESULT SampleAllocator::LendSample(size_t index, IMediaSample** sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  CriticalSectionLock hold(lock_.get());
  if (!committed_) return VFW_E_NOT_COMMITTED;
  if (index >= samples_.size() || isOut_[index]) return E_UNEXPECTED;
  return HandOut(index, sample);
}

HRESULT SampleAllocator::HandOut(size_t index, IMediaSample** sample) {
  long size = 0;
  BYTE* bytes = BytesFor(index, &size);
  if (bytes == nullptr) return E_UNEXPECTED;
  isOut_[index] = true;
  ++out_;
  ++refs_;  // a sample holds its allocator while it is out
  samples_[index]->Prepare(bytes, size);
  *sample = samples_[index].get();
  return S_OK;
}

STDMETHODIMP SampleAllocator::ReleaseBuffer(IMediaSample* sample) {
  CriticalSectionLock hold(lock_.get());
  // Only checks that the sample is one of this allocator's; no reference or slot changes.
  for (const auto& own : samples_) {
    if (own.get() == sample) return S_OK;
  }
  return E_INVALIDARG;
}

HRESULT SampleAllocator::OnCommit() { return S_OK; }

void SampleAllocator::Returned(KitSample* sample) {
  bool found = false;
  size_t index = 0;
  {
    CriticalSectionLock hold(lock_.get());
    for (size_t i = 0; i < samples_.size(); ++i) {
      if (samples_[i].get() == sample && isOut_[i]) {
        isOut_[i] = false;
        --out_;
        found = true;
        index = i;
      }
    }
    WakeConditionVariable(&returned_);
  }
  if (found) OnReturned(index);
}

}  // namespace dshow
