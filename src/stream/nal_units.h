// Annex B NAL units as the splitter sees them: where they begin, and what
// part each one plays in cutting the stream into access units. Plain C++.
#pragma once

#include <cstdint>

// What a NAL unit does to the frame being assembled.
enum class NalRole {
  Sps,                  // taken out of the stream, the first one kept
  Pps,                  // likewise
  Delimiter,            // always begins a new access unit
  Opening,              // begins one once the pending frame holds a picture (SEI and the like)
  PictureStart,         // a picture's first slice: also begins one then
  PictureContinuation,  // a further slice of the pending picture, or a unit that ends it
};

// Offset of the first 00 00 01 whose following byte lies within the first
// min(n, 10) bytes; -1 when there is none.
int FindStartCode(const uint8_t* bytes, int32_t n);

// Offset of the first 00 00 01 at or after `from` whose following byte lies
// within the n bytes; n when there is none.
int32_t NextStartCode(const uint8_t* bytes, int32_t from, int32_t n);

// The role of the unit whose header byte is at `header`; the unit ends
// before `end`. A slice whose first payload bit is 0 has first_mb_in_slice > 0.
NalRole RoleOfUnit(const uint8_t* bytes, int32_t header, int32_t end);

// Coded slices of the primary picture (types 1 to 5).
bool IsSliceHeader(uint8_t header);
