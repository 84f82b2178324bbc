// The filter half of the kit: IBaseFilter (with IMediaFilter and IPersist),
// state changes, the clock and the graph. A concrete filter names its pins
// and reacts to leaving and entering the stopped state.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

#include <atomic>

#include "common/com_ptr.h"
#include "common/win_handles.h"

namespace dshow {

class BasePin;

class BaseFilter : public IBaseFilter {
 public:
  explicit BaseFilter(REFCLSID clsid);
  virtual ~BaseFilter();
  BaseFilter(const BaseFilter&) = delete;
  BaseFilter& operator=(const BaseFilter&) = delete;

  // IUnknown. Pins count their references here, so a pin keeps its filter alive.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPersist
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  // IMediaFilter
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  // IBaseFilter
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

  // The filter's pins, the same ones for its whole life.
  virtual int PinCount() const = 0;
  virtual BasePin* PinAt(int index) = 0;

  // Any thread may read the state; streaming threads must not take lock().
  FILTER_STATE state() const { return state_.load(); }
  // Guards the state, the pins' connections, the clock and the graph.
  CRITICAL_SECTION* lock() { return lock_.get(); }
  // The stream time origin of the last Run; under lock().
  REFERENCE_TIME startTime() const { return start_; }
  // The graph that holds the filter (not referenced); under lock().
  IFilterGraph* graph() const { return graph_; }

 protected:
  // Interfaces of the concrete filter beyond IBaseFilter; *out is null on entry.
  virtual HRESULT QueryFilterInterface(REFIID iid, void** out);
  // Leaving Stopped, after every pin went active (output allocators committed).
  virtual HRESULT OnActive() { return S_OK; }
  // Entering Stopped, after every pin went inactive (output allocators
  // decommitted first, so a thread blocked in GetBuffer has been released).
  virtual void OnInactive() {}

 private:
  HRESULT Activate();
  void Deactivate();

  std::atomic<LONG> refs_{1};
  const CLSID clsid_;
  CriticalSection lock_;
  std::atomic<FILTER_STATE> state_{State_Stopped};
  REFERENCE_TIME start_ = 0;
  ComPtr<IReferenceClock> clock_;
  IFilterGraph* graph_ = nullptr;
  wchar_t name_[MAX_FILTER_NAME] = {};
};

// Hands out one reference to an interface the object implements.
template <typename I, typename T>
HRESULT ShareInterface(T* object, void** out) {
  I* p = static_cast<I*>(object);
  p->AddRef();
  *out = p;
  return S_OK;
}

}  // namespace dshow
