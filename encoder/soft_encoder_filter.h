// The software stand-in for the driver's "ATI Video Encoder" filter: raw
// I420 frames in, lossless H.264 out, one NAL unit per sample, with SPS and
// PPS in front of every IDR. Its property page sets it through
// ISoftEncoderSettings; the settings take effect when the stream starts.
#pragma once

#include <ocidl.h>

#include <atomic>
#include <vector>

#include "common/win_handles.h"
#include "encoder/encoder_pins.h"
#include "encoder/h264/lossless_h264_encoder.h"
#include "encoder/module_state.h"
#include "encoder/soft_encoder_settings.h"
#include "modules/dshow/base_filter.h"

namespace soft_encoder {

class SoftEncoderFilter : public dshow::BaseFilter, public ISpecifyPropertyPages, public ISoftEncoderSettings {
 public:
  // The class factory's creation, with no aggregation.
  static HRESULT Create(REFIID iid, void** out);

  SoftEncoderFilter();
  ~SoftEncoderFilter() override;

  // IUnknown, for every interface of the filter.
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override;
  STDMETHODIMP_(ULONG) Release() override;
  // ISpecifyPropertyPages
  STDMETHODIMP GetPages(CAUUID* pages) override;
  // ISoftEncoderSettings
  STDMETHODIMP GetSettings(SoftEncoderSettings* settings) override;
  STDMETHODIMP SetSettings(const SoftEncoderSettings* settings) override;
  STDMETHODIMP GetCounters(SoftEncoderCounters* counters) override;

  int PinCount() const override { return 2; }
  dshow::BasePin* PinAt(int index) override;

  EncoderInputPin& input() { return input_; }
  EncoderOutputPin& output() { return output_; }

  // On the upstream streaming thread, one call at a time (the input pin's).
  HRESULT EncodeSample(IMediaSample* sample);
  // After a flush the decoder downstream has lost its reference picture.
  void RestartWithIdr() { coder_.RestartWithIdr(); }

 protected:
  HRESULT QueryFilterInterface(REFIID iid, void** out) override;
  // Configures the coder from the connection and the settings: every stream
  // starts with an IDR.
  HRESULT OnActive() override;

 private:
  SoftEncoderSettings CurrentSettings();
  // The sample's picture, or a zero-padded copy when the sample is short.
  HRESULT FrameOf(IMediaSample* sample, const uint8_t** frame);

  ModuleObject module_;
  EncoderInputPin input_;
  EncoderOutputPin output_;

  CriticalSection settingsLock_;
  SoftEncoderSettings settings_;

  // Touched by OnActive (stopped) and by the streaming thread (running).
  LosslessH264Encoder coder_;
  bool omitPps_ = false;
  std::vector<uint8_t> paddedFrame_;  // for samples shorter than a frame

  std::atomic<uint32_t> streamStarts_{0};
  std::atomic<uint32_t> framesEncoded_{0};
  std::atomic<uint32_t> idrFrames_{0};
  std::atomic<uint32_t> nalUnits_{0};
  std::atomic<uint32_t> settingsWrites_{0};
};

}  // namespace soft_encoder
