/*
 * Builds the bytes that go before the first sample; the writer puts the media data header down for
 * a zero payload first and again with the real size.
 */
#include "tools/mp4/file_layout.h"

namespace mp4 {

void AppendFileType(BoxBuffer& out) {
  const size_t ftyp = out.Open("ftyp");
  out.FourCc("isom");
  out.U32(0x200);  // minor version
  out.FourCc("isom");
  out.FourCc("iso2");
  out.FourCc("avc1");
  out.FourCc("mp41");
  out.Close(ftyp);
}

std::array<uint8_t, kMediaDataHeaderBytes> MediaDataHeader(uint64_t payload) {
  BoxBuffer header;
  // The size counts the box's own 8-byte head, so 4294967287 payload bytes are the most this form
  // can state.
  if (payload + 8 <= UINT32_MAX) {
    header.U32(8);
    header.FourCc("free");
    header.U32(static_cast<uint32_t>(payload + 8));
    header.FourCc("mdat");
  } else {
    header.U32(1);  // the size follows the type
    header.FourCc("mdat");
    header.U64(payload + kMediaDataHeaderBytes);
  }
  std::array<uint8_t, kMediaDataHeaderBytes> bytes;
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = header.bytes()[i];
  return bytes;
}

}  // namespace mp4
