// GUIDs as the registry writes them, media subtypes as their FOURCC, and
// media types in a line.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <string>

namespace norvdiag {

// "{758C0F02-DF95-11D2-8E75-00104B93CF06}"
std::string GuidText(REFGUID guid);
// A FOURCC subtype ("I420", "H264") by its four characters, other GUIDs as text.
std::string SubtypeText(REFGUID subtype);
// "video/H264 640x360": major type, subtype and, for VIDEOINFOHEADER, the size.
std::string MediaTypeText(const AM_MEDIA_TYPE& mt);

}  // namespace norvdiag
