// How both widths of the library fill a host's EncoderOps2: only whole
// operations that fit the size the host's header gave it, that size then
// the bytes filled. One rule, so that a host sees the same table from the
// 32-bit library and the 64-bit one.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "norvane.h"

// False, and nothing written, for a null table or one too small for its
// first operation.
inline bool FillSecondTable(EncoderOps2* ops, const EncoderOps2& filled) {
  const uint32_t first = static_cast<uint32_t>(offsetof(EncoderOps2, open));
  const uint32_t step = static_cast<uint32_t>(sizeof ops->open);
  if (ops == nullptr || ops->size < first + step) return false;
  uint32_t size = first;
  while (size + step <= ops->size && size + step <= sizeof(EncoderOps2)) size += step;
  memcpy(reinterpret_cast<uint8_t*>(ops) + first, reinterpret_cast<const uint8_t*>(&filled) + first, size - first);
  ops->size = size;
  return true;
}
