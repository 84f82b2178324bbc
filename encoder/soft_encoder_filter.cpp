#include "encoder/soft_encoder_filter.h"

#include <cstring>
#include <cwchar>
#include <new>

#include "encoder/encoder_settings.h"
#include "encoder/nal_sample_sink.h"

namespace soft_encoder {

namespace {

bool OmitPpsRequested() {
  wchar_t value[16] = {};
  DWORD length = GetEnvironmentVariableW(kOmitPpsVariable, value, 16);
  return length > 0 && length < 16 && std::wcstol(value, nullptr, 10) != 0;
}

}  // namespace

HRESULT SoftEncoderFilter::Create(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  auto* filter = new (std::nothrow) SoftEncoderFilter;
  if (filter == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = filter->QueryInterface(iid, out);
  filter->Release();
  return hr;
}

SoftEncoderFilter::SoftEncoderFilter()
    : BaseFilter(CLSID_SoftEncoderFilter), input_(*this), output_(*this), settings_(DefaultSettings()) {
  settings_.omitPps = OmitPpsRequested() ? 1 : 0;
}

SoftEncoderFilter::~SoftEncoderFilter() = default;

STDMETHODIMP SoftEncoderFilter::QueryInterface(REFIID iid, void** out) { return BaseFilter::QueryInterface(iid, out); }
STDMETHODIMP_(ULONG) SoftEncoderFilter::AddRef() { return BaseFilter::AddRef(); }
STDMETHODIMP_(ULONG) SoftEncoderFilter::Release() { return BaseFilter::Release(); }

HRESULT SoftEncoderFilter::QueryFilterInterface(REFIID iid, void** out) {
  if (iid == IID_ISpecifyPropertyPages) return dshow::ShareInterface<ISpecifyPropertyPages>(this, out);
  if (iid == IID_ISoftEncoderSettings) return dshow::ShareInterface<ISoftEncoderSettings>(this, out);
  return E_NOINTERFACE;
}

dshow::BasePin* SoftEncoderFilter::PinAt(int index) {
  if (index == 0) return &input_;
  return index == 1 ? &output_ : nullptr;
}

STDMETHODIMP SoftEncoderFilter::GetPages(CAUUID* pages) {
  if (pages == nullptr) return E_POINTER;
  pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
  if (pages->pElems == nullptr) {
    pages->cElems = 0;
    return E_OUTOFMEMORY;
  }
  pages->cElems = 1;
  pages->pElems[0] = CLSID_SoftEncoderPage;
  return S_OK;
}

SoftEncoderSettings SoftEncoderFilter::CurrentSettings() {
  CriticalSectionLock hold(settingsLock_.get());
  return settings_;
}

STDMETHODIMP SoftEncoderFilter::GetSettings(SoftEncoderSettings* settings) {
  if (settings == nullptr) return E_POINTER;
  *settings = CurrentSettings();
  return S_OK;
}

STDMETHODIMP SoftEncoderFilter::SetSettings(const SoftEncoderSettings* settings) {
  if (settings == nullptr) return E_POINTER;
  if (!SettingsInRange(*settings)) return E_INVALIDARG;
  CriticalSectionLock hold(settingsLock_.get());
  settings_ = *settings;
  settings_.idrPeriod = IdrPeriodOfGopChoice(settings->gopChoice);
  ++settingsWrites_;
  return S_OK;
}

STDMETHODIMP SoftEncoderFilter::GetCounters(SoftEncoderCounters* counters) {
  if (counters == nullptr) return E_POINTER;
  counters->streamStarts = streamStarts_.load();
  counters->framesEncoded = framesEncoded_.load();
  counters->idrFrames = idrFrames_.load();
  counters->nalUnits = nalUnits_.load();
  counters->settingsWrites = settingsWrites_.load();
  return S_OK;
}

HRESULT SoftEncoderFilter::OnActive() {
  ++streamStarts_;
  if (!input_.IsConnected()) return S_OK;
  const SoftEncoderSettings s = CurrentSettings();
  const dshow::VideoSize size = input_.pictureSize();
  const PixelAspect aspect = PixelAspectOfClass(s.aspectClass, size.width, size.height);
  H264StreamConfig config;
  config.width = size.width;
  config.height = size.height;
  config.frameDuration100ns = input_.frameDuration() > 0 ? input_.frameDuration() : 0;
  config.sarNum = aspect.num;
  config.sarDen = aspect.den;
  config.idrPeriod = s.idrPeriod;
  omitPps_ = s.omitPps != 0;
  try {
    return coder_.Configure(config) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT SoftEncoderFilter::FrameOf(IMediaSample* sample, const uint8_t** frame) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  const size_t frameSize = coder_.FrameSize();
  if (length >= 0 && static_cast<size_t>(length) >= frameSize) {
    *frame = data;
    return S_OK;
  }
  // A short frame is coded with the rest of the picture zero.
  try {
    paddedFrame_.assign(frameSize, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (length > 0) std::memcpy(paddedFrame_.data(), data, static_cast<size_t>(length));
  *frame = paddedFrame_.data();
  return S_OK;
}

HRESULT SoftEncoderFilter::EncodeSample(IMediaSample* sample) {
  if (!coder_.IsConfigured()) return VFW_E_WRONG_STATE;
  const uint8_t* frame = nullptr;
  HRESULT hr = FrameOf(sample, &frame);
  if (FAILED(hr)) return hr;
  NalSampleSink sink(output_, omitPps_);
  const bool coded = coder_.EncodeFrame(frame, coder_.FrameSize(), sink);
  nalUnits_ += sink.delivered();
  if (!coded) return FAILED(sink.result()) ? sink.result() : E_FAIL;
  ++framesEncoded_;
  if (sink.sawIdr()) ++idrFrames_;
  return S_OK;
}

}  // namespace soft_encoder
