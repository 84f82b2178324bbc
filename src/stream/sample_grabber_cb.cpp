#include "stream/sample_grabber_cb.h"

#include "stream/session_log.h"

#include "stream/log_line.h"
#include "api/session_record.h"
#include "common/win_handles.h"
#include "stream/loss_report.h"
#include "stream/stream_log_texts.h"
#include "stream/stream_splitter.h"

namespace {

// What the splitter had taken of the sample stays as the fault left it; the
// picture the sample belonged to is counted lost first, so that the host
// hears of it even when the line cannot be written either.
void DropFaultedSample(std::atomic<uint32_t>& faultedSamples, LONG length) noexcept {
  CountFaultedSample(faultedSamples);
  try {
    LogLine(kLogError, stream_text::kCallbackFaultFormat, static_cast<int>(length));
  } catch (...) {
    // The logging module itself fails: the count is all that can answer.
  }
}

}  // namespace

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
  // Nothing may reach the streaming thread: every path answers S_OK. The
  // lock is released by the unwinding, before the fault is counted.
  SessionLogScope scope(logTag);
  try {
    LogBufferEntry(length);
    CriticalSectionLock lock(&session->queueLock);
    SplitBuffer(*session, buffer, length);
  } catch (...) {
    DropFaultedSample(*faultedSamples, length);
  }
  return S_OK;
}
