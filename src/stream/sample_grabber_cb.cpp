/*
 * Runs the splitter inside the graph's own callback, so a buffer is split before BufferCB returns;
 * SampleCB ignores its sample.
 */
#include "stream/sample_grabber_cb.h"

#include "api/session_record.h"
#include "common/win_handles.h"
#include "stream/stream_splitter.h"

STDMETHODIMP CSampleGrabberCB::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISampleGrabberCB)) {
    *out = static_cast<ISampleGrabberCB*>(this);
    return S_OK;
  }
  return E_NOINTERFACE;
}

// The constant count means no Release ever deletes the object.
STDMETHODIMP_(ULONG) CSampleGrabberCB::AddRef() { return 1; }

STDMETHODIMP_(ULONG) CSampleGrabberCB::Release() { return 1; }

STDMETHODIMP CSampleGrabberCB::SampleCB(double, IMediaSample*) { return S_OK; }

STDMETHODIMP CSampleGrabberCB::BufferCB(double, BYTE* buffer, LONG length) {
  // Nothing may reach the streaming thread: every path answers S_OK.
  try {
    LogBufferEntry(length);
    // Scoped inside the try, so an exception from SplitBuffer releases the lock before it is
    // swallowed.
    CriticalSectionLock lock(&session->queueLock);
    SplitBuffer(*session, buffer, length);
  } catch (...) {
  }
  return S_OK;
}
