// Frames unit by unit, as a host receives them: each unit's type and, for an
// SPS or PPS, its id and a digest of its bytes. Two runs of an encoder may
// write other bytes for the same set (its timing, say), so frames are
// compared by which of the contents seen under an id, in its own run, each
// set is: the first, the second, ... What the stream's access units should give a host
// (each with the header the library's rule gives it, common/h264/
// frame_header.h, after a leading delimiter), what the library's splitter
// makes of the samples (library_view.h) and what Norvane.dll delivered are
// compared in these terms. Pure code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/h264/start_codes.h"

namespace norvdiag {

struct ShapeUnit {
  int type = 0;
  int setId = -1;        // an SPS's or PPS's id; -1 for any other unit, or an id that cannot be read
  uint64_t content = 0;  // an SPS's or PPS's bytes (FNV-1a, trailing zeros left off); 0 for any other unit
};

struct FrameShape {
  std::vector<ShapeUnit> units;
  bool hasHeader = false;
};

struct ShapedFrames {
  std::vector<FrameShape> frames;
  int delimitersNotFirst = 0;  // seen delimiters after other units of their frame
};

// The frames the library makes of a stream's units, taking the sets in the
// stream: a frame begins at each unit u with begins[u], and before the first
// unit when `openAtStart` (bytes of no unit began it). A unit with hidden[u]
// stays where it is, unread, as the library never sees it; every other SPS
// and PPS goes into the frame's header, which follows a leading delimiter.
ShapedFrames ShapeFrames(const uint8_t* stream, const std::vector<h264::NalUnitSpan>& units,
                         const std::vector<bool>& begins, const std::vector<bool>& hidden, bool openAtStart);

// A frame as delivered, from its bytes.
FrameShape ShapeOfFrame(const uint8_t* bytes, size_t size, bool hasHeader);

// "9 7:1 8:1 5 5": each unit's type, an SPS's or PPS's with its id.
std::string DescribeFrame(const FrameShape& frame);

struct FrameComparison {
  int unlike = 0;  // of the places both lists have
  // The first of them: "frame 1 holds 7:0 7:1 8:1 8:0 5 where its access
  // unit gives 7:1 8:1 5", each set said with the number of its bytes among
  // those of its id ("7:0 second") where only they differ; empty when there
  // is none.
  std::string first;
};

FrameComparison CompareFrames(const std::vector<FrameShape>& accessUnits, const std::vector<FrameShape>& frames);

}  // namespace norvdiag
