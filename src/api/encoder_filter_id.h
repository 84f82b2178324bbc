// The driver's H.264 encoder filter, as the library knows it.
#pragma once

#include <windows.h>

// {758C0F02-DF95-11D2-8E75-00104B93CF06}
DEFINE_GUID(CLSID_AtiVideoEncoder, 0x758c0f02, 0xdf95, 0x11d2, 0x8e, 0x75, 0x00, 0x10, 0x4b, 0x93, 0xcf, 0x06);

constexpr wchar_t kEncoderFilterName[] = L"ATI Video Encoder";
