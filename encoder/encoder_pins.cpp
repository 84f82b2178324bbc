/*
 * Negotiates the media types of the filter's two pins and hands the streaming calls to the owner's
 * stream object. The input must connect first, since the output's type, size check and buffer size
 * all come from the input's connection. While the output is connected, the rule turns round and
 * the input must keep the coded size. Samples and the end of stream go through the stream, which
 * sends its own output; flushes touch the stream and then go downstream, and new segments pass
 * straight on.
 */
#include "encoder/encoder_pins.h"

#include <amvideo.h>
#include <uuids.h>

#include "encoder/h264/lossless_h264_encoder.h"
#include "encoder/h264/macroblock_samples.h"
#include "encoder/h264/nal_packer.h"
#include "encoder/soft_encoder_filter.h"

namespace soft_encoder {

namespace {

// The slice header and each macroblock's mb_skip_run and mb_type stay well
// inside these.
constexpr size_t kSliceHeaderRoom = 64;
// Must agree with the coder's own per-macroblock allowance, because the allocator's buffers are
// sized from this figure.
constexpr size_t kMacroblockHeaderRoom = 8;
// What an access unit holds beside one slice's macroblocks: the parameter
// sets, a delimiter, an SEI and the headers of further slices.
constexpr size_t kAccessUnitExtraRoom = 4096;
// Enough to pass one parameter set and one picture at a time.
constexpr long kOutputBuffers = 2;

// Returns null unless the format block is a VIDEOINFOHEADER of full length, so callers can read
// its fields after one null check. The pointer lies inside mt and lives no longer than it.
const VIDEOINFOHEADER* VideoInfoOf(const AM_MEDIA_TYPE& mt) {
  if (mt.formattype != FORMAT_VideoInfo || mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) {
    return nullptr;
  }
  return reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
}

// Compares signed values, so a top-down header with a negative biHeight does not match a positive
// height.
bool SameSize(const VIDEOINFOHEADER& info, dshow::VideoSize size) {
  return info.bmiHeader.biWidth == size.width && info.bmiHeader.biHeight == size.height;
}

}  // namespace

size_t MaxNalUnitSize(dshow::VideoSize size) {
  // Rounds up to whole macroblocks: 1920x1080 gives 120 x 68 = 8160, as 1080 lines need 67.5 rows.
  const size_t macroblocks = static_cast<size_t>((size.width + 15) / 16) * static_cast<size_t>((size.height + 15) / 16);
  return MaxNalSize(kSliceHeaderRoom + macroblocks * (kPcmSamplesPerMb + kMacroblockHeaderRoom));
}

size_t MaxSampleSize(dshow::VideoSize size) { return MaxNalUnitSize(size) + kAccessUnitExtraRoom; }

EncoderInputPin::EncoderInputPin(SoftEncoderFilter& owner) : InputPin(owner, L"In"), owner_(owner) {}

STDMETHODIMP EncoderInputPin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* mt) {
  owner_.HangIfBlocked(kBlockConnect);
  return InputPin::ReceiveConnection(connector, mt);
}

STDMETHODIMP EncoderInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  SoftEncoderBehaviour behaviour{};
  // Compares against the pin's own allocator by pointer, so another allocator with equal
  // properties still fails. A null allocator skips the check and is left to the base class.
  if (allocator != nullptr && SUCCEEDED(owner_.GetBehaviour(&behaviour)) && behaviour.ownAllocator != 0) {
    ComPtr<IMemAllocator> own;
    if (FAILED(GetAllocator(own.ReleaseAndGetAddressOf())) || own.get() != allocator) return E_FAIL;
  }
  return InputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT EncoderInputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  dshow::VideoSize size{};
  if (!dshow::ReadI420VideoType(mt, &size)) return S_FALSE;
  if (!LosslessH264Encoder::SupportsSize(size.width, size.height)) return S_FALSE;
  const uint64_t frameBytes = static_cast<uint64_t>(size.width) * static_cast<uint64_t>(size.height) * 3 / 2;
  const DWORD declared = VideoInfoOf(mt)->bmiHeader.biSizeImage;
  // A biSizeImage of 0 counts as not declared. Otherwise it must hold a full I420 picture, such as
  // 1920 x 1080 x 3 / 2 = 3110400 bytes; a larger value passes.
  if (declared != 0 && declared < frameBytes) return S_FALSE;
  // The output's type was fixed from an earlier input size, so a reconnected input must match it
  // or the stream would contradict the type agreed downstream.
  if (owner_.output().IsConnected()) {
    const VIDEOINFOHEADER* coded = VideoInfoOf(owner_.output().connectionType().get());
    if (coded == nullptr || !SameSize(*coded, size)) return S_FALSE;
  }
  return S_OK;
}

dshow::VideoSize EncoderInputPin::pictureSize() const {
  dshow::VideoSize size{0, 0};
  if (IsConnected()) dshow::ReadI420VideoType(connectionType().get(), &size);
  return size;
}

REFERENCE_TIME EncoderInputPin::frameDuration() const {
  const VIDEOINFOHEADER* info = IsConnected() ? VideoInfoOf(connectionType().get()) : nullptr;
  return info != nullptr ? info->AvgTimePerFrame : 0;
}

HRESULT EncoderInputPin::OnReceive(IMediaSample* sample) { return owner_.stream().Receive(sample); }

HRESULT EncoderInputPin::OnEndOfStream() { return owner_.stream().EndOfStream(); }

HRESULT EncoderInputPin::OnBeginFlush() {
  // The stall is released before the flush goes on, so a Receive waiting in it returns S_FALSE.
  // The release stays in force until OnEndFlush, so a Receive arriving in between does not block
  // either.
  owner_.stream().ReleaseStall(S_FALSE);
  return owner_.output().DeliverBeginFlush();
}

HRESULT EncoderInputPin::OnEndFlush() {
  // Held pictures are dropped before downstream hears the flush end, so none from before the flush
  // can follow it.
  owner_.stream().Restart();
  return owner_.output().DeliverEndFlush();
}

HRESULT EncoderInputPin::OnNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) {
  return owner_.output().DeliverNewSegment(start, stop, rate);
}

EncoderOutputPin::EncoderOutputPin(SoftEncoderFilter& owner) : OutputPin(owner, L"Out"), owner_(owner) {}

HRESULT EncoderOutputPin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  if (!owner_.input().IsConnected()) return S_FALSE;
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != dshow::MEDIASUBTYPE_H264) return S_FALSE;
  const VIDEOINFOHEADER* info = VideoInfoOf(mt);
  return info != nullptr && SameSize(*info, owner_.input().pictureSize()) ? S_OK : S_FALSE;
}

HRESULT EncoderOutputPin::GetMediaType(int index, dshow::MediaType* out) {
  // VFW_S_NO_MORE_ITEMS is a success code, so a caller has to compare with S_OK and not just use
  // SUCCEEDED.
  if (index != 0 || !owner_.input().IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return dshow::MakeH264VideoType(owner_.input().pictureSize(), owner_.input().frameDuration(), out);
}

HRESULT EncoderOutputPin::BufferRequirements(ALLOCATOR_PROPERTIES* props) {
  if (!owner_.input().IsConnected()) return VFW_E_NOT_CONNECTED;
  const long largest = static_cast<long>(MaxSampleSize(owner_.input().pictureSize()));
  // Raises the request where it is too small and keeps larger values that downstream asked for.
  if (props->cbBuffer < largest) props->cbBuffer = largest;
  if (props->cBuffers < kOutputBuffers) props->cBuffers = kOutputBuffers;
  return S_OK;
}

}  // namespace soft_encoder
