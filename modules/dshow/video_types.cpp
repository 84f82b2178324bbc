/*
 * Builds and recognises video media types that carry a VIDEOINFOHEADER. Both makers pass a small
 * description to one helper, which allocates the format block and fills in the type and its bitmap
 * header together. The reader goes the other way, checking the type and the block before it takes
 * the picture size from the header.
 */
#include "modules/dshow/video_types.h"

#include <amvideo.h>
#include <uuids.h>

namespace dshow {

namespace {

// The first letter goes in the lowest byte, giving 0x34363248, which is also the first field of
// MEDIASUBTYPE_H264.
constexpr DWORD kFourCcH264 = 'H' | ('2' << 8) | ('6' << 16) | (static_cast<DWORD>('4') << 24);
constexpr WORD kH264BitsPerPixel = 24;

// A MEDIATYPE_Video / FORMAT_VideoInfo type. Fixed-size samples of sampleSize
// bytes are uncompressed frames; otherwise the samples vary and sampleSize is 0.
struct VideoInfoType {
  GUID subtype;
  DWORD fourCc;
  WORD bitsPerPixel;
  bool fixedSizeSamples;
  uint32_t sampleSize;
};

HRESULT MakeVideoInfoType(const VideoInfoType& type, int32_t width, int32_t height, REFERENCE_TIME avgTimePerFrame,
                          MediaType* out) {
  if (out == nullptr) return E_POINTER;
  out->Clear();
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(out->AllocFormat(sizeof(VIDEOINFOHEADER)));
  if (info == nullptr) return E_OUTOFMEMORY;
  AM_MEDIA_TYPE& mt = out->get();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = type.subtype;
  mt.formattype = FORMAT_VideoInfo;
  mt.bFixedSizeSamples = type.fixedSizeSamples ? TRUE : FALSE;
  // Uncompressed frames stand alone, while compressed samples may depend on earlier ones, so this
  // flag is the opposite of the fixed-size one.
  mt.bTemporalCompression = type.fixedSizeSamples ? FALSE : TRUE;
  mt.lSampleSize = type.sampleSize;

  info->AvgTimePerFrame = avgTimePerFrame;
  BITMAPINFOHEADER& bmi = info->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  bmi.biHeight = height;
  bmi.biPlanes = 1;
  bmi.biBitCount = type.bitsPerPixel;
  bmi.biCompression = type.fourCc;
  // The same number as lSampleSize, so the two cannot disagree; 0 for H.264.
  bmi.biSizeImage = type.sampleSize;
  return S_OK;
}

}  // namespace

HRESULT MakeI420VideoType(int32_t width, int32_t height, uint32_t imageSize, REFERENCE_TIME avgTimePerFrame,
                          MediaType* out) {
  return MakeVideoInfoType({MEDIASUBTYPE_I420, kFourCcI420, kI420BitsPerPixel, true, imageSize}, width, height,
                           avgTimePerFrame, out);
}

HRESULT MakeH264VideoType(VideoSize size, REFERENCE_TIME avgTimePerFrame, MediaType* out) {
  return MakeVideoInfoType({MEDIASUBTYPE_H264, kFourCcH264, kH264BitsPerPixel, false, 0}, size.width, size.height,
                           avgTimePerFrame, out);
}

bool ReadI420VideoType(const AM_MEDIA_TYPE& mt, VideoSize* size) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_I420 || mt.formattype != FORMAT_VideoInfo) {
    return false;
  }
  // The block's length is checked before the cast, since a shorter block would be read past its
  // end.
  if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  if (info->bmiHeader.biCompression != kFourCcI420) return false;
  // size may be null when only the yes or no matters; it is left untouched whenever the answer is
  // false.
  if (size != nullptr) *size = VideoSize{info->bmiHeader.biWidth, info->bmiHeader.biHeight};
  return true;
}

}  // namespace dshow
