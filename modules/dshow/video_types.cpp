#include "modules/dshow/video_types.h"

#include <amvideo.h>
#include <uuids.h>

namespace dshow {

HRESULT MakeI420VideoType(int32_t width, int32_t height, uint32_t imageSize, REFERENCE_TIME avgTimePerFrame,
                          MediaType* out) {
  if (out == nullptr) return E_POINTER;
  out->Clear();
  auto* info = reinterpret_cast<VIDEOINFOHEADER*>(out->AllocFormat(sizeof(VIDEOINFOHEADER)));
  if (info == nullptr) return E_OUTOFMEMORY;
  AM_MEDIA_TYPE& mt = out->get();
  mt.majortype = MEDIATYPE_Video;
  mt.subtype = MEDIASUBTYPE_I420;
  mt.formattype = FORMAT_VideoInfo;
  mt.bFixedSizeSamples = TRUE;
  mt.bTemporalCompression = FALSE;
  mt.lSampleSize = imageSize;

  info->AvgTimePerFrame = avgTimePerFrame;
  BITMAPINFOHEADER& bmi = info->bmiHeader;
  bmi.biSize = sizeof(BITMAPINFOHEADER);
  bmi.biWidth = width;
  bmi.biHeight = height;
  bmi.biPlanes = 1;
  bmi.biBitCount = kI420BitsPerPixel;
  bmi.biCompression = kFourCcI420;
  bmi.biSizeImage = imageSize;
  return S_OK;
}

bool ReadI420VideoType(const AM_MEDIA_TYPE& mt, VideoSize* size) {
  if (mt.majortype != MEDIATYPE_Video || mt.subtype != MEDIASUBTYPE_I420 || mt.formattype != FORMAT_VideoInfo) {
    return false;
  }
  if (mt.pbFormat == nullptr || mt.cbFormat < sizeof(VIDEOINFOHEADER)) return false;
  const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
  if (info->bmiHeader.biCompression != kFourCcI420) return false;
  if (size != nullptr) *size = VideoSize{info->bmiHeader.biWidth, info->bmiHeader.biHeight};
  return true;
}

}  // namespace dshow
