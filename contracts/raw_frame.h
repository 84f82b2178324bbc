// The raw frame's size, as every opening derives it from the host's width
// and height: the 32-bit library for its frame section, the 64-bit one for
// the sections it lends its helper. Both refuse a frame beyond
// NORV_MAX_FRAME_BYTES: its length must fit the signed 32-bit count the
// encode operation's lines print, and a section a 32-bit helper can map.
#pragma once

#include <cstdint>

#include "norvane.h"

// w * h * 3 / 2, truncated, as n + n / 2: the same value for every sign,
// and no pair of int32 values can overflow it (|n| <= 2^62), where n * 3 can.
inline int64_t RawFrameBytes(int32_t w, int32_t h) {
  const int64_t pixels = static_cast<int64_t>(w) * static_cast<int64_t>(h);
  return pixels + pixels / 2;
}

inline bool RawFrameFits(int64_t bytes) { return bytes <= NORV_MAX_FRAME_BYTES; }
