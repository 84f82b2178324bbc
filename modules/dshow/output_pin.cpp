#include "modules/dshow/output_pin.h"

#include "common/win_handles.h"
#include "modules/dshow/base_filter.h"
#include "modules/dshow/memory_allocator.h"

namespace dshow {

OutputPin::OutputPin(BaseFilter& filter, const wchar_t* name) : BasePin(filter, name, PINDIR_OUTPUT) {}

STDMETHODIMP OutputPin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) {
  if (receivePin == nullptr) return E_POINTER;
  CriticalSectionLock hold(filter().lock());
  if (IsConnected()) return VFW_E_ALREADY_CONNECTED;
  if (filter().state() != State_Stopped) return VFW_E_NOT_STOPPED;
  // A complete type is the caller's final choice: it is tried alone and its own error is returned.
  if (mt != nullptr && IsFullySpecified(*mt)) return AttemptConnection(receivePin, *mt);
  // This pin's preferences come before the peer's. Individual errors are dropped, and the caller
  // sees VFW_E_NO_ACCEPTABLE_TYPES if both lists run out.
  if (TryOwnTypes(receivePin, mt) == S_OK) return S_OK;
  if (TryPeerTypes(receivePin, mt) == S_OK) return S_OK;
  return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT OutputPin::TryOwnTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial) {
  for (int i = 0;; ++i) {
    MediaType candidate;
    if (GetMediaType(i, &candidate) != S_OK) return S_FALSE;
    if (partial != nullptr && !MatchesPartialType(candidate.get(), *partial)) continue;
    if (SUCCEEDED(AttemptConnection(receivePin, candidate.get()))) return S_OK;
  }
}

HRESULT OutputPin::TryPeerTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial) {
  ComPtr<IEnumMediaTypes> types;
  if (FAILED(receivePin->EnumMediaTypes(types.ReleaseAndGetAddressOf())) || !types) return S_FALSE;
  for (;;) {
    AM_MEDIA_TYPE* next = nullptr;
    // A null fetched count is allowed because one type is asked for.
    if (types->Next(1, &next, nullptr) != S_OK) return S_FALSE;
    // Owned from here on, so a skipped, refused or accepted type is freed alike.
    TaskMediaType candidate(next);
    if (partial != nullptr && !MatchesPartialType(*candidate, *partial)) continue;
    if (SUCCEEDED(AttemptConnection(receivePin, *candidate))) return S_OK;
  }
}

HRESULT OutputPin::AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt) {
  if (CheckMediaType(mt) != S_OK) return VFW_E_TYPE_NOT_ACCEPTED;
  // Recorded before the peer is asked, so this pin already has its connection if the peer calls
  // back from ReceiveConnection.
  HRESULT hr = SetConnection(receivePin, mt);
  if (FAILED(hr)) return hr;
  hr = receivePin->ReceiveConnection(this, &mt);
  if (FAILED(hr)) {
    // The peer refused, so only this side needs undoing; later failures must also disconnect the
    // peer.
    ClearConnection();
    return hr;
  }
  ComPtr<IMemInputPin> input;
  hr = receivePin->QueryInterface(IID_IMemInputPin, input.ReleaseAndGetVoidAddress());
  // A peer without IMemInputPin cannot be handed samples, so the connection fails even though the
  // type was accepted.
  if (FAILED(hr) || !input) hr = VFW_E_NO_TRANSPORT;
  if (SUCCEEDED(hr)) hr = DecideAllocator(input.get());
  if (SUCCEEDED(hr)) {
    // Set before CompleteConnect, so that the transport is in place when that step runs.
    input_ = input;
    hr = CompleteConnect(receivePin);
  }
  if (FAILED(hr)) {
    receivePin->Disconnect();
    ClearConnection();
  }
  return hr;
}

HRESULT OutputPin::DecideAllocator(IMemInputPin* input) {
  ALLOCATOR_PROPERTIES props{};
  if (FAILED(input->GetAllocatorRequirements(&props))) props = ALLOCATOR_PROPERTIES{};
  HRESULT hr = BufferRequirements(&props);
  if (FAILED(hr)) return hr;
  if (props.cBuffers <= 0) props.cBuffers = 1;
  if (props.cbAlign <= 0) props.cbAlign = 1;

  if (ComPtr<IMemAllocator> own = AllocatorToOffer()) {
    if (SUCCEEDED(UseAllocator(input, own.get(), props))) return S_OK;
  }
  ComPtr<IMemAllocator> offered;
  if (SUCCEEDED(input->GetAllocator(offered.ReleaseAndGetAddressOf())) && offered &&
      SUCCEEDED(UseAllocator(input, offered.get(), props))) {
    return S_OK;
  }
  // The peer offers none (the Sample Grabber answers VFW_E_NO_ALLOCATOR).
  ComPtr<MemoryAllocator> own = MemoryAllocator::Create();
  if (!own) return E_OUTOFMEMORY;
  return UseAllocator(input, own.get(), props);
}

HRESULT OutputPin::UseAllocator(IMemInputPin* input, IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& props) {
  ALLOCATOR_PROPERTIES wanted = props;
  ALLOCATOR_PROPERTIES actual{};
  HRESULT hr = allocator->SetProperties(&wanted, &actual);
  if (FAILED(hr)) return hr;
  // Success from SetProperties may still mean a smaller grant. If 3 buffers were wanted and 1 is
  // granted, the allocator is rejected.
  if (actual.cbBuffer < props.cbBuffer || actual.cBuffers < props.cBuffers) return VFW_E_SIZENOTSET;
  // The peer hears of the choice before it is stored, so allocator_ ends up holding one that the
  // peer accepted.
  hr = input->NotifyAllocator(allocator, FALSE);
  if (FAILED(hr)) return hr;
  allocator_ = ComPtr<IMemAllocator>::Share(allocator);
  return S_OK;
}

void OutputPin::ReleaseTransport() {
  allocator_.Reset();
  input_.Reset();
}

// These calls travel downstream into input pins, so an output pin refuses them; NewSegment is the
// exception, accepted without effect.
STDMETHODIMP OutputPin::ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) { return E_UNEXPECTED; }
STDMETHODIMP OutputPin::EndOfStream() { return E_UNEXPECTED; }
STDMETHODIMP OutputPin::BeginFlush() { return E_UNEXPECTED; }
STDMETHODIMP OutputPin::EndFlush() { return E_UNEXPECTED; }
STDMETHODIMP OutputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }

// A pin with no allocator, such as an unconnected one, does not keep the filter from starting.
HRESULT OutputPin::Active() { return allocator_ ? allocator_->Commit() : S_OK; }

void OutputPin::Inactive() {
  // With the kit's allocators this also releases a thread blocked in GetDeliveryBuffer.
  if (allocator_) allocator_->Decommit();
}

HRESULT OutputPin::GetDeliveryBuffer(IMediaSample** sample) {
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  if (!allocator_) return VFW_E_NO_ALLOCATOR;
  // No flags are passed, so with the kit's allocators this waits until a sample returns or the
  // allocator is decommitted.
  return allocator_->GetBuffer(sample, nullptr, nullptr, 0);
}

HRESULT OutputPin::Deliver(IMediaSample* sample) {
  if (!input_) return VFW_E_NOT_CONNECTED;
  // Runs the peer's Receive on the calling thread, so the call lasts as long as the peer takes,
  // and its result goes back unchanged.
  return input_->Receive(sample);
}

// Sent on the calling thread, so an end of stream issued after Deliver has returned follows that
// sample.
HRESULT OutputPin::DeliverEndOfStream() {
  IPin* to = peer();
  return to != nullptr ? to->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverBeginFlush() {
  IPin* to = peer();
  return to != nullptr ? to->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverEndFlush() {
  IPin* to = peer();
  return to != nullptr ? to->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT OutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  IPin* to = peer();
  return to != nullptr ? to->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

}  // namespace dshow
