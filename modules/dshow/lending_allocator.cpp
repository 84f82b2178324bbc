#include "modules/dshow/lending_allocator.h"

#include <new>

#include "modules/dshow/base_filter.h"

namespace dshow {

namespace {

constexpr long kPageSize = 4096;

bool IsPowerOfTwo(long value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

STDMETHODIMP LentSample::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMediaSample) return ShareInterface<IMediaSample>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) LentSample::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) LentSample::Release() {
  LONG left = --refs_;
  if (left == 0) {
    // The allocator may go with its reference, and the sample with it.
    LendingAllocator& owner = owner_;
    owner.Returned();
    owner.Release();
  }
  return static_cast<ULONG>(left);
}

void LentSample::Prepare(BYTE* bytes, long size) {
  refs_ = 1;
  bytes_ = bytes;
  size_ = size;
  actual_ = size;
  timeValid_ = stopValid_ = mediaTimeValid_ = false;
  syncPoint_ = preroll_ = discontinuity_ = false;
  typeChanged_ = false;
  type_.Clear();
}

STDMETHODIMP LentSample::GetPointer(BYTE** buffer) {
  if (buffer == nullptr) return E_POINTER;
  *buffer = bytes_;
  return S_OK;
}

STDMETHODIMP LentSample::GetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!timeValid_) return VFW_E_SAMPLE_TIME_NOT_SET;
  *start = start_;
  if (!stopValid_) {
    *stop = start_ + 1;
    return VFW_S_NO_STOP_TIME;
  }
  *stop = stop_;
  return S_OK;
}

STDMETHODIMP LentSample::SetTime(REFERENCE_TIME* start, REFERENCE_TIME* stop) {
  timeValid_ = start != nullptr;
  stopValid_ = timeValid_ && stop != nullptr;
  if (timeValid_) start_ = *start;
  if (stopValid_) stop_ = *stop;
  return S_OK;
}

STDMETHODIMP LentSample::SetSyncPoint(BOOL value) {
  syncPoint_ = value != FALSE;
  return S_OK;
}

STDMETHODIMP LentSample::SetPreroll(BOOL value) {
  preroll_ = value != FALSE;
  return S_OK;
}

STDMETHODIMP LentSample::SetActualDataLength(long length) {
  if (length < 0 || length > size_) return VFW_E_BUFFER_OVERFLOW;
  actual_ = length;
  return S_OK;
}

STDMETHODIMP LentSample::GetMediaType(AM_MEDIA_TYPE** type) {
  if (type == nullptr) return E_POINTER;
  *type = nullptr;
  if (!typeChanged_) return S_FALSE;
  *type = CreateTaskMediaType(type_.get());
  return *type != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP LentSample::SetMediaType(AM_MEDIA_TYPE* type) {
  if (type == nullptr) {
    typeChanged_ = false;
    type_.Clear();
    return S_OK;
  }
  HRESULT hr = type_.Set(*type);
  typeChanged_ = SUCCEEDED(hr);
  return hr;
}

STDMETHODIMP LentSample::SetDiscontinuity(BOOL value) {
  discontinuity_ = value != FALSE;
  return S_OK;
}

STDMETHODIMP LentSample::GetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) return E_POINTER;
  if (!mediaTimeValid_) return VFW_E_MEDIA_TIME_NOT_SET;
  *start = mediaStart_;
  *stop = mediaStop_;
  return S_OK;
}

STDMETHODIMP LentSample::SetMediaTime(LONGLONG* start, LONGLONG* stop) {
  if (start == nullptr || stop == nullptr) {
    mediaTimeValid_ = false;
    return S_OK;
  }
  mediaTimeValid_ = true;
  mediaStart_ = *start;
  mediaStop_ = *stop;
  return S_OK;
}

LendingAllocator::LendingAllocator(long capacity) : capacity_(capacity) {}

ComPtr<LendingAllocator> LendingAllocator::Create(long capacity) {
  if (capacity <= 0) return nullptr;
  return ComPtr<LendingAllocator>::Adopt(new (std::nothrow) LendingAllocator(capacity));
}

STDMETHODIMP LendingAllocator::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IMemAllocator) return ShareInterface<IMemAllocator>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) LendingAllocator::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) LendingAllocator::Release() {
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP LendingAllocator::SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  CriticalSectionLock hold(lock_.get());
  if (committed_) return VFW_E_ALREADY_COMMITTED;
  if (out_) return VFW_E_BUFFERS_OUTSTANDING;
  const long align = request->cbAlign > 0 ? request->cbAlign : 1;
  if (request->cbPrefix > 0 || !IsPowerOfTwo(align) || align > kPageSize) return VFW_E_BADALIGN;
  align_ = align;
  propertiesSet_ = true;
  return GetPropertiesLocked(actual);
}

STDMETHODIMP LendingAllocator::GetProperties(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  CriticalSectionLock hold(lock_.get());
  return GetPropertiesLocked(props);
}

HRESULT LendingAllocator::GetPropertiesLocked(ALLOCATOR_PROPERTIES* props) const {
  props->cBuffers = 1;
  props->cbBuffer = capacity_;
  props->cbAlign = align_;
  props->cbPrefix = 0;
  return S_OK;
}

STDMETHODIMP LendingAllocator::Commit() {
  CriticalSectionLock hold(lock_.get());
  if (!propertiesSet_) return VFW_E_SIZENOTSET;
  committed_ = true;
  return S_OK;
}

STDMETHODIMP LendingAllocator::Decommit() {
  CriticalSectionLock hold(lock_.get());
  committed_ = false;
  WakeAllConditionVariable(&returned_);
  return S_OK;
}

STDMETHODIMP LendingAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD flags) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  CriticalSectionLock hold(lock_.get());
  for (;;) {
    if (!committed_) return VFW_E_NOT_COMMITTED;
    if (!out_) break;
    if (flags & AM_GBF_NOWAIT) return VFW_E_TIMEOUT;
    SleepConditionVariableCS(&returned_, lock_.get(), INFINITE);
  }
  if (lent_ == nullptr) return E_UNEXPECTED;
  out_ = true;
  ++refs_;  // the sample holds its allocator while it is out
  sample_.Prepare(lent_, lentSize_);
  *sample = &sample_;
  return S_OK;
}

STDMETHODIMP LendingAllocator::ReleaseBuffer(IMediaSample* sample) {
  // The sample gives itself back through its references; nothing else may.
  return sample == &sample_ ? S_OK : E_INVALIDARG;
}

void LendingAllocator::Lend(BYTE* bytes, long size) {
  CriticalSectionLock hold(lock_.get());
  lent_ = bytes;
  lentSize_ = size < capacity_ ? size : capacity_;
}

bool LendingAllocator::InUse() {
  CriticalSectionLock hold(lock_.get());
  return out_;
}

void LendingAllocator::Returned() {
  CriticalSectionLock hold(lock_.get());
  out_ = false;
  WakeAllConditionVariable(&returned_);
}

}  // namespace dshow
