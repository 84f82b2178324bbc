// GUIDs as the registry writes them, and media subtypes as their FOURCC.
#pragma once

#include <windows.h>

#include <string>

namespace norvdiag {

// "{758C0F02-DF95-11D2-8E75-00104B93CF06}"
std::string GuidText(REFGUID guid);
// A FOURCC subtype ("I420", "H264") by its four characters, other GUIDs as text.
std::string SubtypeText(REFGUID subtype);

}  // namespace norvdiag
