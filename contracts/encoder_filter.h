// The driver's H.264 encoder filter as every module of the project knows it:
// the class id that the library creates (and the software encoder registers
// to stand in for it), and the name the filter goes into a graph under.
#pragma once

#include <windows.h>

// {758C0F02-DF95-11D2-8E75-00104B93CF06}
inline constexpr CLSID CLSID_AtiVideoEncoder = {
    0x758c0f02, 0xdf95, 0x11d2, {0x8e, 0x75, 0x00, 0x10, 0x4b, 0x93, 0xcf, 0x06}};

constexpr wchar_t kEncoderFilterName[] = L"ATI Video Encoder";
