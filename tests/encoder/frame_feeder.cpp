/*
 * Copies the caller's bytes into a buffer from the pin's allocator, stamps it from a running frame
 * count and hands it downstream before returning.
 */
#include "tests/encoder/frame_feeder.h"

#include <cstring>

#include "common/com_ptr.h"

namespace {
// {0C7E5A41-2B7D-4E0F-9C3A-5D6E7F809102}
constexpr CLSID kFrameFeederId = {0x0c7e5a41, 0x2b7d, 0x4e0f, {0x9c, 0x3a, 0x5d, 0x6e, 0x7f, 0x80, 0x91, 0x02}};
}  // namespace

FrameFeeder::FrameFeeder(dshow::VideoSize size, REFERENCE_TIME frameDuration)
    : BaseFilter(kFrameFeederId), frameDuration_(frameDuration), pin_(*this, size, frameDuration, 1) {}

HRESULT FrameFeeder::Push(const uint8_t* data, size_t size) {
  ComPtr<IMediaSample> sample;
  HRESULT hr = pin_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  BYTE* buffer = nullptr;
  sample->GetPointer(&buffer);
  if (size > static_cast<size_t>(sample->GetSize())) return E_INVALIDARG;
  std::memcpy(buffer, data, size);
  sample->SetActualDataLength(static_cast<long>(size));
  REFERENCE_TIME start = pushed_ * frameDuration_;
  REFERENCE_TIME stop = start + frameDuration_;
  // Counted before delivery, so a sample that is refused still uses up its time slot. At a
  // duration of 400000, the third push runs from 800000 to 1200000.
  ++pushed_;
  sample->SetTime(&start, &stop);
  return pin_.Deliver(sample.get());
}
