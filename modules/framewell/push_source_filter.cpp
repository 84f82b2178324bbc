/*
 * Turns the session's frames into timed samples and pushes them downstream on a streaming thread.
 * The session has to be set first, while the filter is stopped, because the pin derives its media
 * type and buffer size from the record. Going active starts the thread, whose reading loop calls
 * back here to take and then deliver each frame, with taken_ carrying the sample between the two
 * calls. Going inactive joins the thread.
 */
#include "push_source_filter.h"

#include <evcode.h>

#include <climits>
#include <cstring>

#include "common/com_ptr.h"
#include "modules/dshow/video_types.h"

PushSourcePin::PushSourcePin(PushSourceFilter& owner) : OutputPin(owner, L"Output"), owner_(owner) {}

HRESULT PushSourcePin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  const SessionRecordHead* session = owner_.session();
  dshow::VideoSize size{};
  // Until a session is set there is no size to compare with, so every type is refused.
  if (session == nullptr || !dshow::ReadI420VideoType(mt, &size)) return S_FALSE;
  return size.width == session->params.w && size.height == session->params.h ? S_OK : S_FALSE;
}

HRESULT PushSourcePin::GetMediaType(int index, dshow::MediaType* out) {
  const SessionRecordHead* session = owner_.session();
  if (index != 0 || session == nullptr) return VFW_S_NO_MORE_ITEMS;
  return dshow::MakeI420VideoType(session->params.w, session->params.h, static_cast<uint32_t>(session->frameSize),
                                  session->frameDuration, out);
}

HRESULT PushSourcePin::BufferRequirements(ALLOCATOR_PROPERTIES* props) {
  const SessionRecordHead* session = owner_.session();
  // cbBuffer is a long, so a larger frame size has to be refused before the cast below.
  if (session == nullptr || session->frameSize <= 0 || session->frameSize > LONG_MAX) return E_INVALIDARG;
  if (props->cbBuffer < session->frameSize) props->cbBuffer = static_cast<long>(session->frameSize);
  return S_OK;
}

ComPtr<IMemAllocator> PushSourcePin::AllocatorToOffer() {
  offered_.Reset();
  const SessionRecordHead* session = owner_.session();
  // With a single slot, a lent sample would hold the only place the writer can fill, so frames are
  // copied instead.
  if (session == nullptr || !ReadsByWords(*session) || session->handoverSlots < 2) return {};
  offered_ = SectionAllocator::Create(*session);
  return ComPtr<IMemAllocator>::Share(offered_.get());
}

SectionAllocator* PushSourcePin::lender() const {
  // The offer may have been turned down. Only if the connection settled on this very allocator can
  // its samples be lent; otherwise the answer is null and TakeFrame copies.
  return offered_ && allocator() == static_cast<IMemAllocator*>(offered_.get()) ? offered_.get() : nullptr;
}

PushSourceFilter::PushSourceFilter() : BaseFilter(CLSID_NorvPushSource), pin_(*this) {}

// The thread's body uses this object's members and virtual methods, so it must have ended before
// destruction goes on.
PushSourceFilter::~PushSourceFilter() { thread_.Stop(); }

STDMETHODIMP PushSourceFilter::QueryInterface(REFIID iid, void** out) { return BaseFilter::QueryInterface(iid, out); }
STDMETHODIMP_(ULONG) PushSourceFilter::AddRef() { return BaseFilter::AddRef(); }
STDMETHODIMP_(ULONG) PushSourceFilter::Release() { return BaseFilter::Release(); }

HRESULT PushSourceFilter::QueryFilterInterface(REFIID iid, void** out) {
  if (iid == IID_IPushSourceSettings) return dshow::ShareInterface<IPushSourceSettings>(this, out);
  return E_NOINTERFACE;
}

STDMETHODIMP PushSourceFilter::SetSession(void* session) {
  if (session == nullptr) return E_POINTER;
  CriticalSectionLock hold(lock());
  if (state() != State_Stopped) return VFW_E_NOT_STOPPED;
  auto* record = static_cast<SessionRecordHead*>(session);
  // Before any frame: the library reads the answer at its first.
  TakeHandoverOffer(*record);
  // Only the pointer is kept: the record must stay valid for as long as the pin or the stream
  // reads it.
  session_ = record;
  return S_OK;
}

HRESULT PushSourceFilter::OnActive() {
  // With no session or no connection the filter still goes active, but without a thread.
  if (session_.load() == nullptr || !pin_.IsConnected()) return S_OK;
  frameIndex_ = 0;
  eventSink_ = nullptr;
  ComPtr<IMediaEventSink> sink;
  if (graph() != nullptr && SUCCEEDED(graph()->QueryInterface(IID_IMediaEventSink, sink.ReleaseAndGetVoidAddress()))) {
    eventSink_ = sink.get();
  }
  HRESULT hr = thread_.Start(this);
  // S_FALSE from Start, a thread still running, counts as success here.
  return FAILED(hr) ? hr : S_OK;
}

void PushSourceFilter::OnInactive() { thread_.Stop(); }

void PushSourceFilter::RunStream(HANDLE stopEvent) { ReadChannel(*session_.load(), stopEvent, *this); }

HRESULT PushSourceFilter::TakeFrame(const ChannelFrame& frame, bool* lent) {
  *lent = false;
  ComPtr<IMediaSample> sample;
  SectionAllocator* lender = frame.slot >= 0 ? pin_.lender() : nullptr;
  if (lender != nullptr) {
    HRESULT hr = lender->Lend(static_cast<uint32_t>(frame.slot), frame.length, sample.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
    *lent = true;
  } else {
    HRESULT hr = CopyIntoSample(frame, sample.ReleaseAndGetAddressOf());
    if (FAILED(hr)) return hr;
  }
  const REFERENCE_TIME duration = session_.load()->frameDuration;
  // With a frameDuration of 333333, frame 3 runs from 999999 to 1333332. The index is multiplied
  // rather than times being summed, and it moves on only after a successful delivery.
  REFERENCE_TIME start = frameIndex_ * duration;
  REFERENCE_TIME stop = start + duration;
  sample->SetTime(&start, &stop);
  // A raw picture depends on no other, so each one is a sync point.
  sample->SetSyncPoint(TRUE);
  taken_ = std::move(sample);
  return S_OK;
}

HRESULT PushSourceFilter::CopyIntoSample(const ChannelFrame& frame, IMediaSample** out) {
  ComPtr<IMediaSample> sample;
  HRESULT hr = pin_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  BYTE* data = nullptr;
  hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  // A negative size would turn into a huge unsigned one in the cast below and defeat the cut to
  // the buffer.
  if (sample->GetSize() < 0) return E_UNEXPECTED;
  uint32_t length = frame.length;
  if (length > static_cast<uint32_t>(sample->GetSize())) length = static_cast<uint32_t>(sample->GetSize());
  // A plain copy: the encoder reads it next on this thread, from this core's cache.
  std::memcpy(data, frame.bytes, length);
  sample->SetActualDataLength(static_cast<long>(length));
  *out = sample.Detach();
  return S_OK;
}

HRESULT PushSourceFilter::DeliverTaken() {
  const HRESULT delivered = pin_.Deliver(taken_.get());
  // Let go whether or not the sample was accepted, so that a lent slot is not held by this filter
  // past the delivery.
  taken_.Reset();
  if (delivered != S_OK) return delivered;
  ++frameIndex_;
  return S_OK;
}

void PushSourceFilter::EndStream() { pin_.DeliverEndOfStream(); }

void PushSourceFilter::FailStream(HRESULT error) {
  if (eventSink_ != nullptr) eventSink_->Notify(EC_ERRORABORT, error, 0);
}

bool PushSourceFilter::DownstreamStopped() {
  IPin* peer = pin_.peer();
  PIN_INFO info{};
  // QueryPinInfo returns the filter with a reference added; Adopt takes that over, so it is
  // released on every path below.
  if (peer == nullptr || FAILED(peer->QueryPinInfo(&info)) || info.pFilter == nullptr) return false;
  ComPtr<IBaseFilter> downstream = ComPtr<IBaseFilter>::Adopt(info.pFilter);
  FILTER_STATE state = State_Running;
  // The zero timeout asks without waiting. A failed call counts as not stopped, which leaves the
  // caller to poll again.
  return SUCCEEDED(downstream->GetState(0, &state)) && state == State_Stopped;
}
