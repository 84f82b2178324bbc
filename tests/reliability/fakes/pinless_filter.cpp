/*
 * Answers a filter graph's calls from a few stored fields and does no media work. A test sets the
 * result fields; joining, pausing, stopping and setting the clock read them at the time of the
 * call, and the first three change the stored graph, name or state only when the chosen result is
 * a success. GetState and QueryFilterInfo then read those fields back. Questions about pins lead
 * to one empty enumerator shared by the filters here.
 */
#include "tests/reliability/fakes/pinless_filter.h"

namespace {

// The enumerator of a filter without pins: one static object, never freed.
class NoPins : public IEnumPins {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumPins)) {
      *out = this;
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Constant counts fit an object that nobody frees, and they let QueryInterface and Clone hand
  // out the pointer without an AddRef.
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Next(ULONG, IPin**, ULONG* fetched) override {
    // S_FALSE means fewer pins than asked for, which ends a caller's loop at the first call.
    if (fetched != nullptr) *fetched = 0;
    return S_FALSE;
  }
  STDMETHODIMP Skip(ULONG) override { return S_FALSE; }
  STDMETHODIMP Reset() override { return S_OK; }
  // There is no position to copy, so the enumerator can serve as its own clone.
  STDMETHODIMP Clone(IEnumPins** out) override {
    *out = this;
    return S_OK;
  }
} noPins;

}  // namespace

STDMETHODIMP PinlessFilter::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IPersist) || IsEqualIID(iid, IID_IMediaFilter) ||
      IsEqualIID(iid, IID_IBaseFilter)) {
    *out = static_cast<IBaseFilter*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) PinlessFilter::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
// The object is static: the count only shows who still holds it.
STDMETHODIMP_(ULONG) PinlessFilter::Release() { return static_cast<ULONG>(InterlockedDecrement(&refs_)); }

STDMETHODIMP PinlessFilter::GetClassID(CLSID* clsid) {
  if (clsid == nullptr) return E_POINTER;
  *clsid = GUID_NULL;
  return S_OK;
}

STDMETHODIMP PinlessFilter::Stop() {
  // The volatile field is read once, so the value tested and the value returned agree even if a
  // test changes it meanwhile.
  HRESULT result = stopResult;
  if (SUCCEEDED(result)) state_ = State_Stopped;
  return result;
}

STDMETHODIMP PinlessFilter::Pause() {
  HRESULT result = pauseResult;
  if (SUCCEEDED(result)) state_ = State_Paused;
  return result;
}

STDMETHODIMP PinlessFilter::Run(REFERENCE_TIME) {
  state_ = State_Running;
  return S_OK;
}

STDMETHODIMP PinlessFilter::GetState(DWORD, FILTER_STATE* state) {
  if (state == nullptr) return E_POINTER;
  *state = state_;
  return S_OK;
}

// The clock is not kept, so GetSyncSource gives null even after a success here.
STDMETHODIMP PinlessFilter::SetSyncSource(IReferenceClock*) { return syncSourceResult; }

STDMETHODIMP PinlessFilter::GetSyncSource(IReferenceClock** clock) {
  if (clock == nullptr) return E_POINTER;
  *clock = nullptr;
  return S_OK;
}

STDMETHODIMP PinlessFilter::EnumPins(IEnumPins** pins) {
  if (pins == nullptr) return E_POINTER;
  *pins = &noPins;
  return S_OK;
}

STDMETHODIMP PinlessFilter::FindPin(LPCWSTR, IPin** pin) {
  if (pin == nullptr) return E_POINTER;
  *pin = nullptr;
  return VFW_E_NOT_FOUND;
}

STDMETHODIMP PinlessFilter::QueryFilterInfo(FILTER_INFO* info) {
  if (info == nullptr) return E_POINTER;
  lstrcpynW(info->achName, name_, MAX_FILTER_NAME);
  info->pGraph = graph_;
  // The caller of QueryFilterInfo owns the pGraph reference and must release it, although the
  // filter itself holds none.
  if (graph_ != nullptr) graph_->AddRef();
  return S_OK;
}

STDMETHODIMP PinlessFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) {
  HRESULT result = joinResult;
  // A refused join leaves the earlier graph and name in place.
  if (FAILED(result)) return result;
  graph_ = graph;
  if (name != nullptr) {
    lstrcpynW(name_, name, MAX_FILTER_NAME);
  } else {
    name_[0] = 0;
  }
  return S_OK;
}

STDMETHODIMP PinlessFilter::QueryVendorInfo(LPWSTR* info) {
  if (info != nullptr) *info = nullptr;
  return E_NOTIMPL;
}
