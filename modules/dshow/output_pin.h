// An output pin: connects by offering its own types, then the peer's;
// negotiates the allocator (the pin's own when it offers one and the peer
// takes it, else the peer's, or the kit's MemoryAllocator when the peer
// offers none); commits it on Pause/Run
// and decommits it on Stop.
// Samples go out from whatever thread the filter streams on.
#pragma once

#include "modules/dshow/base_pin.h"

namespace dshow {

class OutputPin : public BasePin {
 public:
  OutputPin(BaseFilter& filter, const wchar_t* name);

  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

  HRESULT Active() override;
  void Inactive() override;

  // Streaming: an empty sample from the allocator (blocks while all are in
  // use; VFW_E_NOT_COMMITTED once stopped), and delivery to the peer.
  HRESULT GetDeliveryBuffer(IMediaSample** sample);
  HRESULT Deliver(IMediaSample* sample);
  HRESULT DeliverEndOfStream();
  HRESULT DeliverBeginFlush();
  HRESULT DeliverEndFlush();
  HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

  // The allocator of the connection, for tests and for filters that inspect it.
  IMemAllocator* allocator() const { return allocator_.get(); }

 protected:
  // The buffers the pin needs. props holds the peer's wishes (zero when it has
  // none); raise what the pin needs. Fields left 0 become 1.
  virtual HRESULT BufferRequirements(ALLOCATOR_PROPERTIES* props) = 0;
  // An allocator of the pin's own to offer the peer before asking for the
  // peer's, or none. One the peer refuses, or that cannot grant the buffers,
  // is dropped and the usual choice follows.
  virtual ComPtr<IMemAllocator> AllocatorToOffer() { return {}; }

  void ReleaseTransport() override;

 private:
  HRESULT AttemptConnection(IPin* receivePin, const AM_MEDIA_TYPE& mt);
  HRESULT TryOwnTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial);
  HRESULT TryPeerTypes(IPin* receivePin, const AM_MEDIA_TYPE* partial);
  HRESULT DecideAllocator(IMemInputPin* input);
  HRESULT UseAllocator(IMemInputPin* input, IMemAllocator* allocator, const ALLOCATOR_PROPERTIES& props);

  ComPtr<IMemInputPin> input_;
  ComPtr<IMemAllocator> allocator_;
};

}  // namespace dshow
