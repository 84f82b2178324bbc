// The Sample Grabber's callback: hands each encoded buffer to the splitter
// under queueLock. Not reference counted; it lives as long as its graph.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

struct EncoderSession;

class CSampleGrabberCB final : public ISampleGrabberCB {
 public:
  explicit CSampleGrabberCB(EncoderSession* session) : session(session) {}

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // ISampleGrabberCB
  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

  EncoderSession* session;  // not owned
};
