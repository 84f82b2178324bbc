/*
 * Accepts a connection from an output pin and passes samples, end of stream and flushes to the
 * derived pin's hooks. Connection and allocator changes use the filter's lock, while Receive,
 * EndOfStream and EndFlush are serialised by receiveLock_. Inactive takes receiveLock_ with the
 * filter's lock already held, so a hook called under receiveLock_ must not take the filter's lock,
 * or stopping could deadlock.
 */
#include "modules/dshow/input_pin.h"

#include "modules/dshow/base_filter.h"
#include "modules/dshow/memory_allocator.h"

namespace dshow {

InputPin::InputPin(BaseFilter& filter, const wchar_t* name) : BasePin(filter, name, PINDIR_INPUT) {}

STDMETHODIMP InputPin::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IMemInputPin) return ShareInterface<IMemInputPin>(this, out);
  return BasePin::QueryInterface(iid, out);
}

STDMETHODIMP_(ULONG) InputPin::AddRef() { return BasePin::AddRef(); }

STDMETHODIMP_(ULONG) InputPin::Release() { return BasePin::Release(); }

STDMETHODIMP InputPin::Connect(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }

STDMETHODIMP InputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  if (connector == nullptr || mt == nullptr) return E_POINTER;
  CriticalSectionLock hold(filter().lock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
  // Starts as the wrong direction, so a connector that reports success without writing a value is
  // refused.
  PIN_DIRECTION direction = PINDIR_INPUT;
  if (FAILED(connector->QueryDirection(&direction)) || direction != PINDIR_OUTPUT) return VFW_E_INVALID_DIRECTION;
  if (CheckMediaType(*mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  HRESULT hr = SetConnection(connector, *mt);
  if (SUCCEEDED(hr)) hr = CompleteConnect(connector);
  if (FAILED(hr)) ClearConnection();
  return hr;
}

void InputPin::ReleaseTransport() { allocator_.Reset(); }

HRESULT InputPin::CheckStreaming() const {
  if (filter().state() == State_Stopped) return VFW_E_WRONG_STATE;
  if (flushing_) return S_FALSE;
  if (endOfStream_) return VFW_E_SAMPLE_REJECTED_EOS;
  return S_OK;
}

STDMETHODIMP InputPin::Receive(IMediaSample* sample) {
  if (sample == nullptr) return E_POINTER;
  CriticalSectionLock serial(receiveLock_.get());
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  return OnReceive(sample);
}

STDMETHODIMP InputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed) {
  if (samples == nullptr || processed == nullptr) return E_POINTER;
  HRESULT hr = S_OK;
  *processed = 0;
  // Stops at the first result other than S_OK: if the third of five samples gives S_FALSE,
  // processed is 2 and S_FALSE is returned. The lock is taken per sample, so a flush or stop can
  // come in between.
  while (*processed < count) {
    hr = Receive(samples[*processed]);
    if (hr != S_OK) break;
    ++*processed;
  }
  return hr;
}

STDMETHODIMP InputPin::ReceiveCanBlock() { return S_OK; }

STDMETHODIMP InputPin::EndOfStream() {
  CriticalSectionLock serial(receiveLock_.get());
  HRESULT hr = CheckStreaming();
  if (hr != S_OK) return hr;
  // Set before the hook runs; later samples and a second end of stream are rejected until EndFlush
  // or a restart clears it.
  endOfStream_ = true;
  return OnEndOfStream();
}

STDMETHODIMP InputPin::BeginFlush() {
  // receiveLock_ is not taken, because a blocked Receive may hold it and this call has to get
  // through. The flag goes up before OnBeginFlush, so a Receive released by the hook is not
  // followed by new samples.
  flushing_ = true;
  return OnBeginFlush();
}

STDMETHODIMP InputPin::EndFlush() {
  CriticalSectionLock serial(receiveLock_.get());
  flushing_ = false;
  endOfStream_ = false;
  return OnEndFlush();
}

STDMETHODIMP InputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return OnNewSegment(start, stop, rate);
}

STDMETHODIMP InputPin::GetAllocator(IMemAllocator** allocator) {
  if (allocator == nullptr) return E_POINTER;
  *allocator = nullptr;
  CriticalSectionLock hold(filter().lock());
  if (!allocator_) {
    ComPtr<MemoryAllocator> own = MemoryAllocator::Create();
    if (!own) return E_OUTOFMEMORY;
    // Kept so that later calls return the same allocator, until NotifyAllocator replaces it or the
    // connection is cleared.
    allocator_ = ComPtr<IMemAllocator>::Share(own.get());
  }
  *allocator = ComPtr<IMemAllocator>(allocator_).Detach();
  return S_OK;
}

STDMETHODIMP InputPin::NotifyAllocator(IMemAllocator* allocator, BOOL) {
  if (allocator == nullptr) return E_POINTER;
  CriticalSectionLock hold(filter().lock());
  allocator_ = ComPtr<IMemAllocator>::Share(allocator);
  return S_OK;
}

STDMETHODIMP InputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) {
  if (props == nullptr) return E_POINTER;
  return AllocatorRequirements(props);
}

// The filter's state is still Stopped here, so Receive is refused until activation has finished.
HRESULT InputPin::Active() {
  endOfStream_ = false;
  flushing_ = false;
  return S_OK;
}

void InputPin::Inactive() {
  // The state is already Stopped, so new samples are refused; taking the lock waits for a Receive
  // in progress to end.
  CriticalSectionLock serial(receiveLock_.get());
  endOfStream_ = false;
  flushing_ = false;
}

}  // namespace dshow
