// What graph tests and benchmarks share: a Sample Grabber callback, the
// grabber-and-renderer tail of a test graph, and a bounded wait for the end of
// a stream and the count of the process's threads.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <functional>

#include "common/com_ptr.h"
#include "tests/support/process_threads.h"

EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

class GrabberCallback : public ISampleGrabberCB {
 public:
  using Handler = std::function<void(double time, const BYTE* data, long length)>;
  explicit GrabberCallback(Handler handler);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP SampleCB(double time, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double time, BYTE* data, long length) override;

 private:
  virtual ~GrabberCallback() = default;
  std::atomic<LONG> refs_{1};
  Handler handler_;
};

struct GrabberTail {
  ComPtr<IBaseFilter> grabber;
  ComPtr<ISampleGrabber> control;
  ComPtr<IBaseFilter> renderer;
};
// Adds a Sample Grabber that takes I420 video and calls back with every
// buffer, and a Null Renderer behind it, connected to each other.
HRESULT AddGrabberTail(IGraphBuilder* graph, ISampleGrabberCB* callback, GrabberTail* tail);
// The filter's first pin of that direction.
ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction);
// Connects from's first output to to's first input through the graph.
HRESULT ConnectFilters(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to);
// No reference clock: time-stamped samples then flow at once instead of
// waiting for their stream time at the renderer.
HRESULT RemoveReferenceClock(IGraphBuilder* graph);

// Waits for EC_COMPLETE through the event handle, at most timeoutMs. Wine's
// WaitForCompletion reports a stale completion on a second Run, and its
// GetEvent with a time-out returns at once on an empty queue.
bool WaitForCompletion(IMediaEvent* events, DWORD timeoutMs);
// Throws away every queued event.
void DrainEvents(IMediaEvent* events);
