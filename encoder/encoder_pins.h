// The encoder filter's two pins: raw I420 video in, H.264 Annex B out, packed
// in samples as the behaviour profile says.
#pragma once

#include "modules/dshow/input_pin.h"
#include "modules/dshow/output_pin.h"
#include "modules/dshow/video_types.h"

namespace soft_encoder {

class SoftEncoderFilter;

class EncoderInputPin : public dshow::InputPin {
 public:
  explicit EncoderInputPin(SoftEncoderFilter& owner);

  // MEDIATYPE_Video, I420, FORMAT_VideoInfo, at a size the coder can code;
  // the size of the output's connection while the output is connected.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  // Hangs for good under the profile's block-in=connect.
  STDMETHODIMP ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) override;
  // Under the profile's own-allocator, only the pin's own.
  STDMETHODIMP NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;

  // The connection's picture size and frame duration (0 when unknown).
  dshow::VideoSize pictureSize() const;
  REFERENCE_TIME frameDuration() const;

 protected:
  HRESULT OnReceive(IMediaSample* sample) override;
  HRESULT OnEndOfStream() override;
  HRESULT OnBeginFlush() override;
  HRESULT OnEndFlush() override;
  HRESULT OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

 private:
  SoftEncoderFilter& owner_;
};

class EncoderOutputPin : public dshow::OutputPin {
 public:
  explicit EncoderOutputPin(SoftEncoderFilter& owner);

  // The one type of GetMediaType, at the input's size; nothing else.
  HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;
  HRESULT GetMediaType(int index, dshow::MediaType* out) override;

 protected:
  // Room for the largest sample of the input's size.
  HRESULT BufferRequirements(ALLOCATOR_PROPERTIES* props) override;

 private:
  SoftEncoderFilter& owner_;
};

// The largest NAL unit the coder makes for a picture of this size: an IDR of
// I_PCM macroblocks with every possible emulation-prevention byte.
size_t MaxNalUnitSize(dshow::VideoSize size);
// The largest sample: a whole access unit around such a picture.
size_t MaxSampleSize(dshow::VideoSize size);

}  // namespace soft_encoder
