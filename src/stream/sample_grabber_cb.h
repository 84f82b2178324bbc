// The Sample Grabber's callback: hands each encoded buffer to the splitter
// of the session's record under queueLock. Not reference counted; it lives
// as long as its graph.
#pragma once

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <atomic>
#include <cstdint>

struct EncoderSession;
class SessionLogTag;

class CSampleGrabberCB final : public ISampleGrabberCB {
 public:
  // The record it splits into, and the count of samples it drops on a fault;
  // both outlive it.
  CSampleGrabberCB(EncoderSession* session, std::atomic<uint32_t>* faultedSamples, SessionLogTag* logTag = nullptr)
      : session(session), faultedSamples(faultedSamples), logTag(logTag) {}

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // ISampleGrabberCB
  STDMETHODIMP SampleCB(double sampleTime, IMediaSample* sample) override;
  STDMETHODIMP BufferCB(double sampleTime, BYTE* buffer, LONG length) override;

  EncoderSession* session;                // not owned
  std::atomic<uint32_t>* faultedSamples;  // not owned
  SessionLogTag* logTag;                  // the session's lines; not owned
};
