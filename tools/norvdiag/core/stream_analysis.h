// What the encoder filter's raw output samples say about the contracts the
// library relies on: time stamps, delay, packaging, the units present, slices,
// reordering, the IDR interval and the parameter sets. Access units are cut
// by the shared H.264 rules twice: over the whole stream, as H.264 defines
// them, and sample by sample, as the library's splitter reads them; where
// the two differ, the host's frames are not the stream's pictures. Pure code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/norvdiag/core/frame_shapes.h"

namespace norvdiag {

// One output sample as the recording sink saw it.
struct RecordedSample {
  std::vector<uint8_t> bytes;
  bool hasTime = false;
  int64_t start = 0;
  int64_t stop = 0;  // the start again when the sample had no stop time
  bool syncPoint = false;
  bool discontinuity = false;
  int picturesSent = 0;  // pictures handed to the encoder when this sample arrived
};

struct StreamFacts {
  int samples = 0;
  int pictures = 0;       // access units with a picture, by H.264's rules over the whole stream
  int libraryFrames = 0;  // frames the library's splitter makes of the samples
  bool timeStamps = false;
  bool syncPointsOnIdr = false;  // every IDR picture's first sample is marked a sync point
  int latencyPictures = 0;
  bool severalNalUnitsPerSample = false;
  // Units the library never sees on their own, because the sample holding
  // them is taken whole (one that begins with a slice, or one without a
  // start code in its first ten bytes), and that begin an access unit.
  int hiddenPictureStarts = 0;      // another picture's first slice
  int hiddenParameterSets = 0;      // an SPS or PPS (hidden at all: it stays inside a frame)
  int hiddenOpenings = 0;           // a delimiter, SEI or other first unit of an access unit
  std::vector<int> startCodeBytes;  // the lengths seen, ascending
  std::vector<int> nalTypeCounts = std::vector<int>(32, 0);  // units of each nal_unit_type
  bool accessUnitDelimiters = false;
  bool sei = false;
  int prefixUnits = 0;  // type 14, each belonging to the slice after it
  int slicesPerPicture = 0;  // the most any picture had
  bool bSlices = false;
  bool reordered = false;
  int idrPictures = 0;
  int idrInterval = 0;     // pictures from the first IDR to the second; 0 with fewer than two
  int shortestIdrGap = 0;  // between consecutive IDRs; 0 with fewer than two
  // The longest run of pictures from an IDR to the next, counting the run
  // from the last IDR past the end of the stream; 0 without an IDR.
  int longestIdrGap = 0;
  bool parameterSets = false;           // an SPS and a PPS came at all
  bool parameterSetsBeforeIdr = false;  // every IDR had an SPS and a PPS since the previous picture
  bool ppsBeforeIdr = false;            // every IDR had a PPS since the previous picture
  std::vector<int> spsIds;              // the ids seen, ascending
  std::vector<int> ppsIds;
  // Sets that change what the out-of-band SPS and PPS describe: a further id
  // after the first of its kind, or other bytes under an id seen before.
  int parameterSetChanges = 0;
  int parameterSetBytesChanged = 0;  // of those, other bytes under a known id
  int idrsWithUnknownPps = 0;        // IDR pictures whose slices refer to a PPS the stream has not brought
  int samplesWithoutStartCode = 0;   // none in their first ten bytes
  // Such a sample before any unit of a frame: it continues nothing.
  bool leadingSampleWithoutStartCode = false;
  // The frames a host taking the sets in the stream should receive: the
  // access units, each with the header the library's rule gives it.
  std::vector<FrameShape> accessUnitFrames;
  // The frames the library makes of the samples that are not the access
  // unit at their place with that header, and the first of them said.
  int libraryFramesUnlike = 0;
  std::string firstLibraryFrameUnlike;
  int delimitersNotFirst = 0;  // delimiters the library sees behind other units of its frame
};

StreamFacts AnalyseStream(const std::vector<RecordedSample>& samples);

}  // namespace norvdiag
