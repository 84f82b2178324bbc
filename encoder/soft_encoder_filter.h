// The software stand-in for the driver's "ATI Video Encoder" filter: raw
// I420 frames in, lossless H.264 out, with SPS and PPS in front of every IDR.
// Its property page sets it through ISoftEncoderSettings; its behaviour
// profile (packing, stamps, delay, failures, a stream to replay) comes from
// kBehaviourVariable or the same interface. Both take effect when the stream
// starts.
#pragma once

#include <ocidl.h>

#include <atomic>
#include <memory>

#include "common/win_handles.h"
#include "encoder/encoder_pins.h"
#include "encoder/encoder_stream.h"
#include "encoder/module_state.h"
#include "encoder/replay_script.h"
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
  STDMETHODIMP SetBehaviour(const wchar_t* profile) override;
  STDMETHODIMP GetBehaviour(SoftEncoderBehaviour* behaviour) override;
  // IMediaFilter: a stalled Receive is let go first, or the stop would wait
  // for it. Each hangs for good when the profile's block-in names it.
  STDMETHODIMP Stop() override;
  STDMETHODIMP Pause() override;
  STDMETHODIMP Run(REFERENCE_TIME start) override;

  // A call the profile's block-in names never returns (kBlock* bit).
  void HangIfBlocked(uint32_t call);

  int PinCount() const override { return 2; }
  dshow::BasePin* PinAt(int index) override;

  EncoderInputPin& input() { return input_; }
  EncoderOutputPin& output() { return output_; }

  // The input pin's stream, on the upstream streaming thread.
  EncoderStream& stream() { return stream_; }

 protected:
  HRESULT QueryFilterInterface(REFIID iid, void** out) override;
  // Configures the coder from the connection, the settings and the profile:
  // every stream starts with an IDR.
  HRESULT OnActive() override;
  void OnInactive() override;

 private:
  SoftEncoderSettings CurrentSettings();
  SoftEncoderBehaviour CurrentBehaviour();
  // The profile with its replay, read together: a profile set meanwhile
  // gives a stream both of its parts or neither.
  SoftEncoderBehaviour CurrentBehaviour(std::shared_ptr<const ReplayScript>* replay);

  ModuleObject module_;
  EncoderInputPin input_;
  EncoderOutputPin output_;

  CriticalSection settingsLock_;
  SoftEncoderSettings settings_;
  SoftEncoderBehaviour behaviour_;
  std::shared_ptr<const ReplayScript> replay_;  // the profile's replay=PATH, loaded

  // Started by OnActive (stopped), then run by the streaming thread.
  EncoderStream stream_;

  std::atomic<uint32_t> streamStarts_{0};
  std::atomic<uint32_t> settingsWrites_{0};
};

}  // namespace soft_encoder
