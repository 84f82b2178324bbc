/*
 * Walks a path one level at a time: the current range of bytes is scanned box by box for the next
 * type, and the match's payload becomes the range for the type after it. A level without a match
 * ends the walk with an empty span. All numbers are read big-endian.
 */
#include "tests/mp4/box_reading.h"

#include <cstring>
#include <sstream>

namespace {

// Bytes of fields before a box's child boxes, for the boxes that have both.
size_t FieldsBeforeChildren(const char* type) {
  if (std::strcmp(type, "stsd") == 0 || std::strcmp(type, "dref") == 0) return 8;
  if (std::strcmp(type, "avc1") == 0) return 78;
  return 0;
}

}  // namespace

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) | (uint32_t{bytes[at + 2]} << 8) | bytes[at + 3];
}

uint64_t ReadU64(const std::vector<uint8_t>& bytes, size_t at) {
  return (uint64_t{ReadU32(bytes, at)} << 32) | ReadU32(bytes, at + 4);
}

BoxSpan FindBox(const std::vector<uint8_t>& file, const std::string& path) {
  std::istringstream types(path);
  size_t begin = 0;
  size_t end = file.size();
  BoxSpan span;
  for (std::string type; std::getline(types, type, '/');) {
    span.found = false;
    for (size_t at = begin; at + 8 <= end;) {
      uint64_t size = ReadU32(file, at);
      size_t header = 8;
      if (size == 1) size = ReadU64(file, at + 8), header = 16;
      // A size below its own header, 0 included, ends the search, so each step onward is at least
      // 8 bytes.
      if (size < header || at + size > end) return BoxSpan{};
      if (std::memcmp(file.data() + at + 4, type.data(), 4) == 0) {
        span = BoxSpan{true, at + header, static_cast<size_t>(at + size)};
        break;
      }
      at += static_cast<size_t>(size);
    }
    if (!span.found) return BoxSpan{};
    // Only the search for children skips the fields; the span returned for the last type still
    // begins with them.
    begin = span.begin + FieldsBeforeChildren(type.c_str());
    end = span.end;
  }
  return span;
}
