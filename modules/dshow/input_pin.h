// An input pin with IMemInputPin: accepts connections, keeps the allocator it
// is told about (or makes one when asked first), and hands samples and stream
// events to the concrete pin, one at a time, on the upstream streaming thread.
// A transform delivers from there through its own output pin.
#pragma once

#include <atomic>

#include "common/win_handles.h"
#include "modules/dshow/base_pin.h"

namespace dshow {

class InputPin : public BasePin, public IMemInputPin {
 public:
  InputPin(BaseFilter& filter, const wchar_t* name);

  // IUnknown, for both IPin and IMemInputPin.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPin
  STDMETHODIMP Connect(IPin* receivePin, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  STDMETHODIMP EndOfStream() override;
  STDMETHODIMP BeginFlush() override;
  STDMETHODIMP EndFlush() override;
  STDMETHODIMP NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;
  // IMemInputPin
  STDMETHODIMP GetAllocator(IMemAllocator** allocator) override;
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
  STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override;
  STDMETHODIMP Receive(IMediaSample* sample) override;
  STDMETHODIMP ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
  STDMETHODIMP ReceiveCanBlock() override;

  HRESULT Active() override;
  // Waits for a Receive or EndOfStream in progress to return.
  void Inactive() override;

 protected:
  // What the concrete pin does with the stream; calls come one at a time.
  virtual HRESULT OnReceive(IMediaSample* sample) = 0;
  virtual HRESULT OnEndOfStream() { return S_OK; }
  // Not serialised with OnReceive: it is how a blocked Receive gets released.
  virtual HRESULT OnBeginFlush() { return S_OK; }
  virtual HRESULT OnEndFlush() { return S_OK; }
  virtual HRESULT OnNewSegment(REFERENCE_TIME, REFERENCE_TIME, double) { return S_OK; }
  // The pin's own buffer wishes for upstream; E_NOTIMPL for none.
  virtual HRESULT AllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

  void ReleaseTransport() override;

 private:
  HRESULT CheckStreaming() const;

  CriticalSection receiveLock_;
  ComPtr<IMemAllocator> allocator_;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> endOfStream_{false};
};

}  // namespace dshow
