#include "tests/encoder/frame_feeder.h"

#include <cstring>

#include "common/com_ptr.h"

namespace {
// {0C7E5A41-2B7D-4E0F-9C3A-5D6E7F809102}
constexpr CLSID kFrameFeederId = {0x0c7e5a41, 0x2b7d, 0x4e0f, {0x9c, 0x3a, 0x5d, 0x6e, 0x7f, 0x80, 0x91, 0x02}};
}  // namespace

FrameFeeder::FrameFeeder(dshow::VideoSize size, REFERENCE_TIME frameDuration)
    : BaseFilter(kFrameFeederId), size_(size), frameDuration_(frameDuration), pin_(*this) {}

uint32_t FrameFeeder::frameSize() const {
  return static_cast<uint32_t>(size_.width) * static_cast<uint32_t>(size_.height) * 3 / 2;
}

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
  ++pushed_;
  sample->SetTime(&start, &stop);
  return pin_.Deliver(sample.get());
}

FrameFeeder::Pin::Pin(FrameFeeder& owner) : OutputPin(owner, L"Out"), owner_(owner) {}

HRESULT FrameFeeder::Pin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  dshow::VideoSize size{};
  if (!dshow::ReadI420VideoType(mt, &size)) return S_FALSE;
  return size.width == owner_.size_.width && size.height == owner_.size_.height ? S_OK : S_FALSE;
}

HRESULT FrameFeeder::Pin::GetMediaType(int index, dshow::MediaType* out) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  return dshow::MakeI420VideoType(owner_.size_.width, owner_.size_.height, owner_.frameSize(), owner_.frameDuration_,
                                  out);
}

HRESULT FrameFeeder::Pin::BufferRequirements(ALLOCATOR_PROPERTIES* props) {
  if (props->cbBuffer < static_cast<long>(owner_.frameSize())) props->cbBuffer = static_cast<long>(owner_.frameSize());
  return S_OK;
}
