// What the encoder filter's raw output samples say about the contracts the
// library relies on: time stamps, delay, packaging, delimiters and SEI,
// slices, reordering, the IDR interval and the parameter sets. Pure code.
#pragma once

#include <cstdint>
#include <vector>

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
  int pictures = 0;
  bool timeStamps = false;
  bool syncPointsOnIdr = false;  // every IDR picture's first sample is marked a sync point
  int latencyPictures = 0;
  bool severalNalUnitsPerSample = false;
  // Units the library never sees on their own, because the sample holding
  // them is taken whole: one that begins with a slice, or one without a
  // start code in its first ten bytes.
  int hiddenPictureStarts = 0;      // another picture's first slice
  int hiddenParameterSets = 0;      // an SPS or PPS
  int hiddenOpenings = 0;           // a delimiter, SEI or other first unit of an access unit
  std::vector<int> startCodeBytes;  // the lengths seen, ascending
  bool accessUnitDelimiters = false;
  bool sei = false;
  int slicesPerPicture = 0;  // the most any picture had
  bool bSlices = false;
  bool reordered = false;
  int idrPictures = 0;
  int idrInterval = 0;                  // pictures from the first IDR to the second; 0 with fewer than two
  bool parameterSets = false;           // an SPS and a PPS came at all
  bool parameterSetsBeforeIdr = false;  // every IDR had an SPS and a PPS since the previous picture
  bool ppsBeforeIdr = false;            // every IDR had a PPS since the previous picture
  int samplesWithoutStartCode = 0;      // none in their first ten bytes
  // Such a sample before any unit of a frame: it continues nothing.
  bool leadingSampleWithoutStartCode = false;
};

StreamFacts AnalyseStream(const std::vector<RecordedSample>& samples);

}  // namespace norvdiag
