/*
 * Groups the NAL units of a coded picture into media samples and delivers them in order. Send asks
 * SampleEnd where each group stops and passes the range to SendUnits, while SendRecorded sends one
 * recorded sample as it stands. Both obtain their buffer through FilledSample, then set the times
 * and flags explicitly before delivery. The counters advance only after a successful delivery.
 */
#include "encoder/sample_packager.h"

#include <cstring>

#include "common/com_ptr.h"

namespace soft_encoder {

namespace {
bool IsParameterSet(int type) { return type == kNalSps || type == kNalPps; }
}  // namespace

// Applies to pictures sent afterwards. Neither field is atomic, so do not call it while Send runs
// on another thread.
void SamplePackager::Configure(int32_t packaging, bool stamp) {
  packaging_ = packaging;
  stamp_ = stamp;
}

// For the units SPS, PPS, IDR slice, packing parameter sets together gives ends 2 and 3, access
// units give 3, and single units give 1, 2 and 3. The result is always above first, provided first
// is a valid index, so the loop in Send moves on.
size_t SamplePackager::SampleEnd(const CodedPicture& picture, size_t first) const {
  const size_t count = picture.units.size();
  if (packaging_ == kPackAccessUnits) return count;
  size_t end = first + 1;
  if (packaging_ == kPackParameterSetsTogether && IsParameterSet(picture.units[first].type)) {
    while (end < count && IsParameterSet(picture.units[end].type)) ++end;
  }
  return end;
}

HRESULT SamplePackager::Send(const CodedPicture& picture) {
  // A picture without units sends nothing and returns S_OK.
  for (size_t first = 0; first < picture.units.size();) {
    const size_t end = SampleEnd(picture, first);
    HRESULT hr = SendUnits(picture, first, end);
    // Samples of this picture delivered before the failure are not taken back.
    if (FAILED(hr)) return hr;
    first = end;
  }
  return S_OK;
}

HRESULT SamplePackager::FilledSample(const uint8_t* bytes, size_t size, ComPtr<IMediaSample>& sample) {
  HRESULT hr = output_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  if (FAILED(hr = sample->GetPointer(&buffer))) return hr;
  // GetSize is the buffer's capacity, so an oversized unit is refused before anything is copied.
  if (size > static_cast<size_t>(sample->GetSize())) return VFW_E_BUFFER_OVERFLOW;
  // An empty source may have a null pointer, which memcpy must not be given even for zero bytes.
  if (size > 0) std::memcpy(buffer, bytes, size);
  return sample->SetActualDataLength(static_cast<long>(size));
}

HRESULT SamplePackager::SendRecorded(const recording::Sample& recorded) {
  ComPtr<IMediaSample> sample;
  HRESULT hr = FilledSample(recorded.bytes.data(), recorded.bytes.size(), sample);
  if (FAILED(hr)) return hr;
  // Local copies, because SetTime takes pointers to non-const times and the recorded sample is
  // const.
  REFERENCE_TIME start = recorded.start;
  REFERENCE_TIME stop = recorded.stop;
  const bool timed = (recorded.flags & recording::kTimed) != 0;
  sample->SetTime(timed ? &start : nullptr, timed ? &stop : nullptr);
  sample->SetMediaTime(nullptr, nullptr);
  sample->SetSyncPoint((recorded.flags & recording::kSyncPoint) != 0);
  sample->SetPreroll(FALSE);
  sample->SetDiscontinuity((recorded.flags & recording::kDiscontinuity) != 0);
  if (FAILED(hr = output_.Deliver(sample.get()))) return hr;
  ++samples_;
  return S_OK;
}

HRESULT SamplePackager::SendUnits(const CodedPicture& picture, size_t first, size_t end) {
  const CodedNalUnit& last = picture.units[end - 1];
  const size_t offset = picture.units[first].offset;
  // Runs from the first unit's offset to the last unit's end: units at 0 and 14 with sizes 14 and
  // 24 give 14 + 24 - 0 = 38 bytes. This relies on the units having no gaps between them.
  const size_t size = last.offset + last.size - offset;
  ComPtr<IMediaSample> sample;
  HRESULT hr = FilledSample(picture.bytes.data() + offset, size, sample);
  if (FAILED(hr)) return hr;
  REFERENCE_TIME start = picture.times.start;
  REFERENCE_TIME stop = picture.times.stop;
  const bool timed = stamp_ && picture.times.hasStart;
  // A stop time is passed only along with a start time; a start without a stop is allowed.
  sample->SetTime(timed ? &start : nullptr, timed && picture.times.hasStop ? &stop : nullptr);
  sample->SetMediaTime(nullptr, nullptr);
  // Taken from the picture, so an SPS or PPS sent alone ahead of an IDR slice is marked too.
  sample->SetSyncPoint(picture.idr);
  sample->SetPreroll(FALSE);
  sample->SetDiscontinuity(FALSE);
  if (FAILED(hr = output_.Deliver(sample.get()))) return hr;
  ++samples_;
  units_ += static_cast<uint32_t>(end - first);
  return S_OK;
}

}  // namespace soft_encoder
