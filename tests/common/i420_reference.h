// The plain conversion of a packed frame into I420, byte by byte, that the
// one-pass copy must match exactly: the tests' and the fuzzer's reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/frame_copy.h"

inline std::vector<uint8_t> ReferenceI420(InputFormat format, const uint8_t* source, int width, int height) {
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const size_t chroma = static_cast<size_t>(width / 2) * static_cast<size_t>(height / 2);
  std::vector<uint8_t> i420(luma + 2 * chroma);
  for (size_t i = 0; i < luma; ++i) i420[i] = source[i];
  uint8_t* u = i420.data() + luma;
  uint8_t* v = u + chroma;
  const uint8_t* from = source + luma;
  for (size_t i = 0; i < chroma; ++i) {
    switch (format) {
      case InputFormat::kI420:
        u[i] = from[i];
        v[i] = from[chroma + i];
        break;
      case InputFormat::kNV12:
        u[i] = from[2 * i];
        v[i] = from[2 * i + 1];
        break;
      case InputFormat::kYV12:
        v[i] = from[i];
        u[i] = from[chroma + i];
        break;
    }
  }
  return i420;
}
