/*
 * Offers a single I420 type, accepts only its own picture size, and asks for buffers that hold one
 * whole picture.
 */
#include "modules/dshow/i420_output_pin.h"

namespace dshow {

I420OutputPin::I420OutputPin(BaseFilter& filter, VideoSize size, REFERENCE_TIME frameDuration, long minBuffers)
    : OutputPin(filter, L"Out"), size_(size), frameDuration_(frameDuration), minBuffers_(minBuffers) {}

uint32_t I420OutputPin::imageSize() const {
  // I420 has a full-size luma plane and two quarter-size chroma planes: 640x480 gives 307200 * 3 /
  // 2 = 460800 bytes.
  return static_cast<uint32_t>(size_.width) * static_cast<uint32_t>(size_.height) * 3 / 2;
}

HRESULT I420OutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  VideoSize size{};
  if (!ReadI420VideoType(mt, &size)) return S_FALSE;
  return size.width == size_.width && size.height == size_.height ? S_OK : S_FALSE;
}

HRESULT I420OutputPin::GetMediaType(int index, MediaType* out) {
  if (index != 0) return VFW_S_NO_MORE_ITEMS;
  return MakeI420VideoType(size_.width, size_.height, imageSize(), frameDuration_, out);
}

HRESULT I420OutputPin::BufferRequirements(ALLOCATOR_PROPERTIES* props) {
  const long bytes = static_cast<long>(imageSize());
  // Values are only raised, so a request for larger or more buffers is kept.
  if (props->cbBuffer < bytes) props->cbBuffer = bytes;
  if (props->cBuffers < minBuffers_) props->cBuffers = minBuffers_;
  return S_OK;
}

}  // namespace dshow
