/*
 * Runs the filter side of DirectShow: reference count, state changes, clock, graph link and pin
 * lookup. Pause and Run leave Stopped through Activate, which starts the pins and then the derived
 * filter; Stop goes back through Deactivate. These changes run under lock(), while state_ is
 * atomic so that streaming threads can read it without that lock.
 */
#include "modules/dshow/base_filter.h"

#include <new>

#include "modules/dshow/base_pin.h"
#include "modules/dshow/pin_enumerator.h"

namespace dshow {

BaseFilter::BaseFilter(REFCLSID clsid) : clsid_(clsid) {}

BaseFilter::~BaseFilter() = default;

STDMETHODIMP BaseFilter::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (iid == IID_IUnknown || iid == IID_IPersist || iid == IID_IMediaFilter || iid == IID_IBaseFilter) {
    return ShareInterface<IBaseFilter>(this, out);
  }
  return QueryFilterInterface(iid, out);
}

HRESULT BaseFilter::QueryFilterInterface(REFIID, void**) { return E_NOINTERFACE; }

STDMETHODIMP_(ULONG) BaseFilter::AddRef() { return static_cast<ULONG>(++refs_); }

// The count is kept in a local because refs_ is gone once the object deletes itself. It starts at
// 1, so the creator's own reference must be released too.
STDMETHODIMP_(ULONG) BaseFilter::Release() {
  LONG left = --refs_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

STDMETHODIMP BaseFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = clsid_;
  return S_OK;
}

// Starts the pins in index order and counts only those that succeeded. If pin 2 fails, pins 0 and
// 1 go inactive again and pin 2 must clean up after itself; if OnActive fails, every pin is
// undone. OnInactive is not called on either path, and state_ stays Stopped throughout.
HRESULT BaseFilter::Activate() {
  int activated = 0;
  HRESULT hr = S_OK;
  for (; activated < PinCount(); ++activated) {
    hr = PinAt(activated)->Active();
    if (FAILED(hr)) break;
  }
  if (SUCCEEDED(hr)) hr = OnActive();
  if (FAILED(hr)) {
    for (int i = 0; i < activated; ++i) PinAt(i)->Inactive();
  }
  return hr;
}

void BaseFilter::Deactivate() {
  // Outputs first: decommitting their allocators frees a Receive that waits
  // for a buffer before an input pin waits for that Receive to end.
  for (PIN_DIRECTION direction : {PINDIR_OUTPUT, PINDIR_INPUT}) {
    for (int i = 0; i < PinCount(); ++i) {
      if (PinAt(i)->direction() == direction) PinAt(i)->Inactive();
    }
  }
  OnInactive();
}

STDMETHODIMP BaseFilter::Stop() {
  CriticalSectionLock hold(lock());
  if (state_ == State_Stopped) return S_OK;
  // Set before the pins stop, so a streaming thread that checks the state is refused while
  // Deactivate waits for calls in progress.
  state_ = State_Stopped;
  Deactivate();
  return S_OK;
}

STDMETHODIMP BaseFilter::Pause() {
  CriticalSectionLock hold(lock());
  if (state_ == State_Stopped) {
    HRESULT hr = Activate();
    if (FAILED(hr)) return hr;
  }
  state_ = State_Paused;
  return S_OK;
}

STDMETHODIMP BaseFilter::Run(REFERENCE_TIME start) {
  CriticalSectionLock hold(lock());
  if (state_ == State_Stopped) {
    HRESULT hr = Activate();
    if (FAILED(hr)) return hr;
  }
  start_ = start;
  state_ = State_Running;
  return S_OK;
}

STDMETHODIMP BaseFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

STDMETHODIMP BaseFilter::SetSyncSource(IReferenceClock* clock) {
  CriticalSectionLock hold(lock());
  clock_ = ComPtr<IReferenceClock>::Share(clock);
  return S_OK;
}

STDMETHODIMP BaseFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  // The temporary copy hands its reference to the caller, who must release it; the result is null
  // when no clock is set.
  CriticalSectionLock hold(lock());
  *clock = ComPtr<IReferenceClock>(clock_).Detach();
  return S_OK;
}

STDMETHODIMP BaseFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = new (std::nothrow) PinEnumerator(this, 0);
  return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP BaseFilter::FindPin(LPCWSTR id, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  if (id == nullptr) return E_POINTER;
  for (int i = 0; i < PinCount(); ++i) {
    BasePin* candidate = PinAt(i);
    // Names serve as pin ids, matching what BasePin::QueryId returns; the comparison is
    // case-sensitive.
    if (lstrcmpW(candidate->name(), id) == 0) return ShareInterface<IPin>(candidate, reinterpret_cast<void**>(pin));
  }
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP BaseFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  CriticalSectionLock hold(lock());
  lstrcpynW(info->achName, name_, MAX_FILTER_NAME);
  info->pGraph = graph_;
  // The caller gets a counted pointer and must release it, although graph_ itself is uncounted.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  CriticalSectionLock hold(lock());
  // The graph holds the filter; a reference back would make a cycle.
  graph_ = graph;
  lstrcpynW(name_, name != nullptr ? name : L"", MAX_FILTER_NAME);
  return S_OK;
}

STDMETHODIMP BaseFilter::QueryVendorInfo(LPWSTR*) { return E_NOTIMPL; }

}  // namespace dshow
