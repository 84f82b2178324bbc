/*
 * Supplies the pieces a DirectShow graph test is put together from: a COM callback that hands
 * buffers to a std::function, helpers that add and join filters, and the means to run without a
 * clock and wait for the end. AddGrabberTail registers the callback with the grabber, so streamed
 * data reaches the handler through BufferCB. WaitForCompletion and DrainEvents empty the same
 * event queue, so an event taken by one is gone for the other.
 */
#include "tests/dshow/graph_test_support.h"

#include <utility>

#include "modules/dshow/video_types.h"

GrabberCallback::GrabberCallback(Handler handler) : handler_(std::move(handler)) {}

STDMETHODIMP GrabberCallback::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid != IID_IUnknown && iid != IID_ISampleGrabberCB) return E_NOINTERFACE;
  AddRef();
  *out = static_cast<ISampleGrabberCB*>(this);
  return S_OK;
}

STDMETHODIMP_(ULONG) GrabberCallback::AddRef() { return static_cast<ULONG>(++refs_); }

STDMETHODIMP_(ULONG) GrabberCallback::Release() {
  // The count is kept in a local because no member may be read after the delete. It starts at 1,
  // so the creator owns a reference and the object must live on the heap.
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP GrabberCallback::SampleCB(double, IMediaSample*) { return E_NOTIMPL; }

STDMETHODIMP GrabberCallback::BufferCB(double time, BYTE* data, long length) {
  handler_(time, data, length);
  return S_OK;
}

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return nullptr;
  for (;;) {
    ComPtr<IPin> pin;
    // Next answers S_FALSE once the pins run out, which ends the search with null. A pin of the
    // wrong direction is released as each round's ComPtr goes out of scope.
    if (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) != S_OK) return nullptr;
    PIN_DIRECTION d;
    if (SUCCEEDED(pin->QueryDirection(&d)) && d == direction) return pin;
  }
}

HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to) {
  ComPtr<IPin> out = FirstPin(from, PINDIR_OUTPUT);
  ComPtr<IPin> in = FirstPin(to, PINDIR_INPUT);
  if (!out || !in) return E_FAIL;
  return graph->Connect(out.get(), in.get());
}

HRESULT AddGrabberTail(IGraphBuilder* graph, ISampleGrabberCB* callback, GrabberTail* tail) {
  HRESULT hr = CoCreateInstance(CLSID_SampleGrabber, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                tail->grabber.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  hr = tail->grabber.As(IID_ISampleGrabber, &tail->control);
  if (FAILED(hr)) return hr;
  AM_MEDIA_TYPE wanted{};
  wanted.majortype = MEDIATYPE_Video;
  // The other fields stay zero, so the grabber accepts any format block and frame size.
  wanted.subtype = dshow::MEDIASUBTYPE_I420;
  if (FAILED(hr = tail->control->SetMediaType(&wanted))) return hr;
  if (FAILED(hr = tail->control->SetBufferSamples(FALSE))) return hr;
  if (FAILED(hr = tail->control->SetOneShot(FALSE))) return hr;
  // Method 1 selects BufferCB; 0 would select SampleCB, which answers E_NOTIMPL.
  if (FAILED(hr = tail->control->SetCallback(callback, 1))) return hr;
  if (FAILED(hr = graph->AddFilter(tail->grabber.get(), L"Sample Grabber"))) return hr;
  hr = CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                        tail->renderer.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  return graph->AddFilter(tail->renderer.get(), L"Null Renderer");
}

HRESULT RemoveReferenceClock(IGraphBuilder* graph) {
  ComPtr<IMediaFilter> filter;
  HRESULT hr = graph->QueryInterface(IID_IMediaFilter, filter.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  return filter->SetSyncSource(nullptr);
}

bool WaitForCompletion(IMediaEvent* events, DWORD timeoutMs) {
  OAEVENT handle = 0;
  if (FAILED(events->GetEventHandle(&handle))) return false;
  DWORD start = GetTickCount();
  for (;;) {
    long code = 0;
    LONG_PTR first = 0, second = 0;
    while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
      events->FreeEventParams(code, first, second);
      if (code == EC_COMPLETE) return true;
    }
    // Unsigned subtraction survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 gives 32 ms.
    DWORD elapsed = GetTickCount() - start;
    if (elapsed >= timeoutMs) return false;
    // The wait's result is not needed: the loop polls the queue again either way, so an event that
    // arrives right at the deadline still counts.
    WaitForSingleObject(reinterpret_cast<HANDLE>(handle), timeoutMs - elapsed);
  }
}

void DrainEvents(IMediaEvent* events) {
  long code = 0;
  LONG_PTR first = 0, second = 0;
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) events->FreeEventParams(code, first, second);
}
