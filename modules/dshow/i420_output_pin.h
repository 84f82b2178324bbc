// An output pin that offers exactly one I420 picture size and frame rate,
// the whole of what a raw-video test or probe source needs from its pin.
#pragma once

#include "modules/dshow/output_pin.h"
#include "modules/dshow/video_types.h"

namespace dshow {

class I420OutputPin : public OutputPin {
 public:
  // minBuffers: how many samples the source wants to have in flight at least.
  I420OutputPin(BaseFilter& filter, VideoSize size, REFERENCE_TIME frameDuration, long minBuffers);

  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, MediaType* out) override;

  VideoSize size() const { return size_; }
  uint32_t imageSize() const;

 protected:
  HRESULT BufferRequirements(ALLOCATOR_PROPERTIES* props) override;

 private:
  const VideoSize size_;
  const REFERENCE_TIME frameDuration_;
  const long minBuffers_;
};

}  // namespace dshow
