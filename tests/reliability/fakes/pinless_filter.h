// A DirectShow filter without pins whose answers a test chooses: it joins a
// graph or refuses to, it pauses and stops or fails to, and it takes a clock
// or refuses it. It allocates nothing and
// needs no C++ runtime, so the fake modules built on it leave nothing behind
// when they are unloaded.
#pragma once

#include <windows.h>
#include <strmif.h>
#include <vfwmsgs.h>

class PinlessFilter : public IBaseFilter {
 public:
  PinlessFilter() = default;

  // What JoinFilterGraph, Pause and Stop answer; read at each call.
  volatile HRESULT joinResult = S_OK;
  volatile HRESULT pauseResult = S_OK;
  volatile HRESULT stopResult = S_OK;
  // What SetSyncSource answers, which the graph passes on when it fails.
  volatile HRESULT syncSourceResult = S_OK;
  // References held: one of its own plus those handed out.
  LONG references() const { return refs_; }

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  STDMETHODIMP GetClassID(CLSID* clsid) override;
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;
  STDMETHODIMP GetState(DWORD timeoutMs, FILTER_STATE* state) override;
  STDMETHODIMP SetSyncSource(IReferenceClock* clock) override;
  STDMETHODIMP GetSyncSource(IReferenceClock** clock) override;
  STDMETHODIMP EnumPins(IEnumPins** pins) override;
  STDMETHODIMP FindPin(LPCWSTR id, IPin** pin) override;
  STDMETHODIMP QueryFilterInfo(FILTER_INFO* info) override;
  STDMETHODIMP JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
  STDMETHODIMP QueryVendorInfo(LPWSTR* info) override;

 private:
  volatile LONG refs_ = 1;
  FILTER_STATE state_ = State_Stopped;
  IFilterGraph* graph_ = nullptr;  // not referenced, as filters do
  WCHAR name_[MAX_FILTER_NAME] = {};
};
