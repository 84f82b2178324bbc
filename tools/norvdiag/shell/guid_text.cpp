/*
 * Turns GUIDs and media types into short text for the report; MediaTypeText builds on SubtypeText,
 * which falls back to GuidText.
 */
#include "tools/norvdiag/shell/guid_text.h"

#include <objbase.h>
#include <dshow.h>

#include <cstring>

#include "tools/common/wide_text.h"

namespace norvdiag {

std::string GuidText(REFGUID guid) {
  // A GUID in braces has 38 characters, 39 with the closing zero.
  wchar_t text[40] = {};
  StringFromGUID2(guid, text, 40);
  return WideToUtf8(text);
}

std::string SubtypeText(REFGUID subtype) {
  // FOURCC subtypes are {XXXXXXXX-0000-0010-8000-00AA00389B71}.
  static const uint8_t kTail[8] = {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
  if (subtype.Data2 == 0 && subtype.Data3 == 0x10 && std::memcmp(subtype.Data4, kTail, 8) == 0) {
    std::string code;
    for (int i = 0; i < 4; ++i) {
      // The first character sits in the lowest byte: 0x34363248 gives 48, 32, 36, 34, which reads
      // H264.
      char c = static_cast<char>((subtype.Data1 >> (8 * i)) & 0xFF);
      code += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return code;
  }
  return GuidText(subtype);
}

std::string MediaTypeText(const AM_MEDIA_TYPE& mt) {
  std::string major = mt.majortype == MEDIATYPE_Video ? "video" : GuidText(mt.majortype);
  std::string text = major + "/" + SubtypeText(mt.subtype);
  // The format block is read as a VIDEOINFOHEADER only when its type, pointer and length all allow
  // it; otherwise the size is left out.
  if (mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER)) {
    const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat);
    text += " " + std::to_string(vih->bmiHeader.biWidth) + "x" + std::to_string(vih->bmiHeader.biHeight);
  }
  return text;
}

}  // namespace norvdiag
