// A host's raw frame, in any of the packed 4:2:0 formats the second interface
// takes, copied into an I420 frame slot in one pass over the frame: the
// conversion happens in the copy itself, so NV12 and YV12 cost about what
// the I420 copy costs. The slot is memory another core reads next (see
// streaming_copy.h): a frame of kStreamingCopyLeast bytes or more goes with
// streaming stores wherever the destination's alignment allows them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "norvane.h"

// The values are the host header's NORV_FORMAT_*.
enum class InputFormat : uint32_t {
  kI420 = NORV_FORMAT_I420,  // Y, then U, then V
  kNV12 = NORV_FORMAT_NV12,  // Y, then the U,V pairs interleaved
  kYV12 = NORV_FORMAT_YV12,  // Y, then V, then U
};

// Whether value names one of the formats above.
bool IsInputFormat(uint32_t value);

// The length of a packed frame of width x height in every format: the Y
// plane's width * height bytes and two chroma planes (or one plane of pairs)
// of (width / 2) * (height / 2) bytes each, truncated for odd sizes, with no
// stride or padding. For an odd width or height that is a few bytes less
// than w * h * 3 / 2, the frame section's size (contracts/raw_frame.h), as
// the planes of an I420 frame of that size are. 0 when width or height is
// not positive or the length does not fit in a size_t.
size_t PackedFrameLength(int width, int height);

// Copies the packed frame source, of format and width x height, into
// destination as I420, reading each source byte once. Refuses (false, and
// writes nothing) an unknown format, a size PackedFrameLength refuses, a
// sourceLength other than PackedFrameLength(width, height), or a null
// pointer. Otherwise writes exactly PackedFrameLength(width, height) bytes
// at destination, which must not overlap the source; either side may have
// any alignment. Every byte is written when it returns, ordered before any
// later store of the calling thread (a flag that hands the slot over may
// follow at once).
bool CopyFrameToI420(InputFormat format, const uint8_t* source, size_t sourceLength, int width, int height,
                     uint8_t* destination);
