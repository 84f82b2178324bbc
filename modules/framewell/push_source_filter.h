// The push-source filter: one I420 output pin fed from the frame channel of
// the session record the library hands over through IPushSourceSettings.
#pragma once

#include <atomic>
#include <cstdint>

#include "session_head.h"
#include "channel_reader.h"
#include "framewell.h"
#include "section_allocator.h"
#include "modules/dshow/base_filter.h"
#include "modules/dshow/output_pin.h"
#include "modules/dshow/streaming_thread.h"

class PushSourceFilter;

class PushSourcePin : public dshow::OutputPin {
 public:
  explicit PushSourcePin(PushSourceFilter& owner);
  // The session's width and height, raw I420, and nothing else.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dshow::MediaType* out) override;

  // The connection's allocator lends samples over the section's slots.
  SectionAllocator* lender() const;

 protected:
  HRESULT BufferRequirements(ALLOCATOR_PROPERTIES* props) override;
  // With the words and two or more slots: the section's own samples.
  ComPtr<IMemAllocator> AllocatorToOffer() override;
  void BreakConnect() override { offered_.Reset(); }

 private:
  PushSourceFilter& owner_;
  ComPtr<SectionAllocator> offered_;  // the last one offered, taken or not
};

class PushSourceFilter final : public dshow::BaseFilter,
                               public IPushSourceSettings,
                               private dshow::StreamingThread::Body,
                               private ChannelFrameSink {
 public:
  PushSourceFilter();
  ~PushSourceFilter() override;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // IPushSourceSettings: the record is read in place, and only its shared head.
  STDMETHODIMP SetSession(void* session) override;

  int PinCount() const override { return 1; }
  dshow::BasePin* PinAt(int) override { return &pin_; }

  const SessionRecordHead* session() const { return session_.load(); }

 protected:
  HRESULT QueryFilterInterface(REFIID iid, void** out) override;
  HRESULT OnActive() override;
  void OnInactive() override;

 private:
  void RunStream(HANDLE stopEvent) override;
  HRESULT TakeFrame(const ChannelFrame& frame, bool* lent) override;
  // The frame into a sample of the connection's allocator (the encoder's own).
  HRESULT CopyIntoSample(const ChannelFrame& frame, IMediaSample** out);
  HRESULT DeliverTaken() override;
  void EndStream() override;
  void FailStream(HRESULT error) override;
  bool DownstreamStopped() override;

  std::atomic<const SessionRecordHead*> session_{nullptr};
  PushSourcePin pin_;
  int64_t frameIndex_ = 0;      // streaming thread only, from 0 at every run
  ComPtr<IMediaSample> taken_;  // streaming thread only: the frame on its way
  // The graph's, not referenced (the graph holds the filter); set before each
  // stream starts, null outside a graph.
  IMediaEventSink* eventSink_ = nullptr;
  dshow::StreamingThread thread_;
};
