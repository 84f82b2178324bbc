// The process's default session as a session opening leaves it for the
// stream, without a graph: a fresh session on the default record, splitter
// reset, nothing queued.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "stream/sample_grabber_cb.h"
#include "tests/support/no_dispatch.h"

using Bytes = std::vector<uint8_t>;

struct Session;

// Ends a default session still held and starts a new one. Also empties
// globalSps and globalPps, as in a freshly loaded library; the log goes to
// norv.log, emptied, level 1.
Session& PrepareStreamSession();

// 00 00 00 01, the NAL header byte, then fill up to size bytes. A slice
// filled with a byte whose high bit is set is its picture's first.
Bytes Nal(uint8_t nalHeader, size_t size, uint8_t fill);
Bytes operator+(Bytes a, const Bytes& b);

// Delivers a buffer the way the Sample Grabber does, through ISampleGrabberCB.
HRESULT Deliver(CSampleGrabberCB& callback, const Bytes& buffer);

// Stands in for the graph's IMediaControl: counts Stop calls and runs onStop;
// it reports itself running until it is stopped.
class FakeMediaControl final : public NoDispatch<IMediaControl> {
 public:
  std::atomic<int> stops{0};
  std::function<void()> onStop;
  std::atomic<OAFilterState> state{State_Running};

  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Run() override {
    state = State_Running;
    return S_OK;
  }
  STDMETHODIMP Pause() override { return S_OK; }
  STDMETHODIMP Stop() override {
    ++stops;
    state = State_Stopped;
    if (onStop) onStop();
    return S_OK;
  }
  STDMETHODIMP GetState(LONG, OAFilterState* now) override {
    *now = state;
    return S_OK;
  }
  STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP StopWhenReady() override { return S_OK; }
};

// Texts of the log lines of one level, in order.
std::vector<std::string> LoggedTexts(const std::string& level);
