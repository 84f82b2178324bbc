// Reading back the boxes a test's writer made: a box by its path of types,
// and big-endian fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct BoxSpan {
  bool found = false;
  size_t begin = 0;  // of the payload, after size and type
  size_t end = 0;
};

// The first box along `path` ("moov/trak/mdia/minf/stbl/stsz"), starting at
// the top level. The sample description's 'avc1' is looked into after its
// 78 bytes of fields.
BoxSpan FindBox(const std::vector<uint8_t>& file, const std::string& path);

uint32_t ReadU32(const std::vector<uint8_t>& bytes, size_t at);
uint64_t ReadU64(const std::vector<uint8_t>& bytes, size_t at);
