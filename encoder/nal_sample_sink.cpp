/*
 * Copies each NAL unit it is given into a sample from the output pin's allocator and delivers it
 * at once, keeping the last HRESULT and a count for the caller.
 */
#include "encoder/nal_sample_sink.h"

#include <cstring>

#include "common/com_ptr.h"

namespace soft_encoder {

NalSampleSink::NalSampleSink(dshow::OutputPin& output, bool omitPps) : output_(output), omitPps_(omitPps) {}

bool NalSampleSink::OnNal(const uint8_t* data, size_t size, int nalType) {
  // Noted before delivery, so sawIdr() turns true even when the sample then fails to go out.
  if (nalType == kNalIdrSlice) sawIdr_ = true;
  // Reports success for a dropped PPS without counting it or touching result_.
  if (nalType == kNalPps && omitPps_) return true;
  result_ = Deliver(data, size, nalType);
  if (FAILED(result_)) return false;
  ++delivered_;
  return true;
}

HRESULT NalSampleSink::Deliver(const uint8_t* data, size_t size, int nalType) {
  ComPtr<IMediaSample> sample;
  HRESULT hr = output_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  if (FAILED(hr = sample->GetPointer(&buffer))) return hr;
  if (size > static_cast<size_t>(sample->GetSize())) return VFW_E_BUFFER_OVERFLOW;
  std::memcpy(buffer, data, size);
  sample->SetActualDataLength(static_cast<long>(size));
  sample->SetTime(nullptr, nullptr);
  sample->SetMediaTime(nullptr, nullptr);
  // Anything but a plain slice is a sync point, parameter sets included.
  sample->SetSyncPoint(nalType != kNalSlice);
  sample->SetPreroll(FALSE);
  sample->SetDiscontinuity(FALSE);
  return output_.Deliver(sample.get());
}

}  // namespace soft_encoder
