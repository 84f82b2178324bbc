// Two small filters built on the kit the way the project's filters are: a
// source (output pin + streaming thread) and a pass-through transform (input
// pin + output pin, delivering from the input pin's Receive).
#pragma once

#include <atomic>

#include "modules/dshow/base_filter.h"
#include "modules/dshow/input_pin.h"
#include "modules/dshow/i420_output_pin.h"
#include "modules/dshow/output_pin.h"
#include "modules/dshow/streaming_thread.h"
#include "modules/dshow/video_types.h"

namespace kit_test {

// Filters of this file alive now.
extern std::atomic<int> liveFilters;

constexpr int kEndless = -1;
// Sample i holds bytes equal to (i + 1) & 0xFF.
constexpr BYTE SampleByte(int index) { return static_cast<BYTE>(index + 1); }

// One I420 output pin. Its thread delivers `frames` samples of a full picture
// without time stamps (kEndless: until stopped), then end of stream.
class CountingSource : public dshow::BaseFilter, private dshow::StreamingThread::Body {
 public:
  CountingSource(dshow::VideoSize size, int frames);
  ~CountingSource() override;

  int PinCount() const override { return 1; }
  dshow::BasePin* PinAt(int) override { return &pin_; }
  dshow::OutputPin& output() { return pin_; }
  bool streaming() const { return thread_.Running(); }
  int delivered() const { return delivered_.load(); }

 protected:
  HRESULT OnActive() override;
  void OnInactive() override;

 private:
  void RunStream(HANDLE stopEvent) override;
  uint32_t imageSize() const { return pin_.imageSize(); }

  const int frames_;
  std::atomic<int> delivered_{0};
  dshow::I420OutputPin pin_;
  dshow::StreamingThread thread_;
};

// Copies each I420 sample to its output pin, time stamps included, and passes
// end of stream and flushes on. With ownAllocatorOnly its input takes no
// allocator but the one it offers, as a filter that brings its own does.
class PassThrough : public dshow::BaseFilter {
 public:
  explicit PassThrough(bool ownAllocatorOnly = false);
  ~PassThrough() override;

  int PinCount() const override { return 2; }
  dshow::BasePin* PinAt(int index) override;
  dshow::InputPin& input() { return in_; }
  dshow::OutputPin& output() { return out_; }
  int received() const { return received_.load(); }

 private:
  class In : public dshow::InputPin {
   public:
    explicit In(PassThrough& owner);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;

   protected:
    HRESULT OnReceive(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;
    HRESULT OnBeginFlush() override;
    HRESULT OnEndFlush() override;

   private:
    PassThrough& owner_;
  };

  class Out : public dshow::OutputPin {
   public:
    explicit Out(PassThrough& owner);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
    HRESULT GetMediaType(int index, dshow::MediaType* out) override;

   protected:
    HRESULT BufferRequirements(ALLOCATOR_PROPERTIES* props) override;

   private:
    PassThrough& owner_;
  };

  const bool ownAllocatorOnly_;
  std::atomic<int> received_{0};
  In in_;
  Out out_;
};

}  // namespace kit_test
