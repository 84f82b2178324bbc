// Raw and compressed video types that both of the project's filters speak.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <cstdint>

#include "modules/dshow/media_type.h"

namespace dshow {

// FOURCC subtypes that this toolchain's uuids.h lacks.
// {30323449-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIASUBTYPE_I420 = {
    0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};
// {34363248-0000-0010-8000-00AA00389B71}
inline constexpr GUID MEDIASUBTYPE_H264 = {
    0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

constexpr DWORD kFourCcI420 = 'I' | ('4' << 8) | ('2' << 16) | (static_cast<DWORD>('0') << 24);
constexpr WORD kI420BitsPerPixel = 12;

// MEDIATYPE_Video / MEDIASUBTYPE_I420 / FORMAT_VideoInfo, fixed-size samples of imageSize bytes.
HRESULT MakeI420VideoType(int32_t width, int32_t height, uint32_t imageSize, REFERENCE_TIME avgTimePerFrame,
                          MediaType* out);

struct VideoSize {
  int32_t width;
  int32_t height;
};

// MEDIATYPE_Video / MEDIASUBTYPE_H264 / FORMAT_VideoInfo, samples of varying size.
HRESULT MakeH264VideoType(VideoSize size, REFERENCE_TIME avgTimePerFrame, MediaType* out);

// The picture size of an I420 type with a whole VIDEOINFOHEADER; false for any other type.
bool ReadI420VideoType(const AM_MEDIA_TYPE& mt, VideoSize* size);

}  // namespace dshow
