// Feeds the stream analysis arbitrary recorded samples, as a broken driver
// might deliver them, and aborts when a fact contradicts the samples: the
// sanitizers catch any read outside them.
//
// Input: samples, each a control byte (bit 0: stamped, bits 1-3: pictures
// sent beyond the sample's index), a length byte and that many bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tools/norvdiag/core/stream_analysis.h"

namespace {

#define CHECK(condition)                                                                 \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<norvdiag::RecordedSample> samples;
  size_t at = 0;
  while (at + 2 <= size) {
    const uint8_t control = data[at];
    const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
    norvdiag::RecordedSample s;
    s.bytes.assign(data + at + 2, data + at + 2 + length);
    s.hasTime = control & 1;
    s.start = static_cast<int64_t>(control >> 4) * 400000;
    s.picturesSent = static_cast<int>(samples.size()) + ((control >> 1) & 7);
    samples.push_back(std::move(s));
    at += 2 + length;
  }
  const norvdiag::StreamFacts f = norvdiag::AnalyseStream(samples);
  CHECK(f.samples == static_cast<int>(samples.size()));
  CHECK(f.samplesWithoutStartCode <= f.samples);
  CHECK(!f.leadingSampleWithoutStartCode || f.samplesWithoutStartCode > 0);
  CHECK(f.hiddenPictureStarts >= 0 && f.hiddenParameterSets >= 0 && f.hiddenOpenings >= 0);
  CHECK(!f.parameterSetsBeforeIdr || f.ppsBeforeIdr);
  CHECK(f.idrPictures <= f.pictures);
  CHECK(f.pictures == 0 || f.slicesPerPicture >= 1);
  CHECK(f.latencyPictures >= 0 && f.latencyPictures <= 7 + f.samples);
  CHECK(f.idrInterval >= 0 && f.idrInterval < f.pictures + 1);
  for (int bytes : f.startCodeBytes) CHECK(bytes == 3 || bytes == 4);
  CHECK(f.libraryFrames >= 0 && f.prefixUnits == f.nalTypeCounts[14]);
  CHECK(f.parameterSetBytesChanged <= f.parameterSetChanges);
  CHECK(f.idrsWithUnknownPps <= f.idrPictures);
  CHECK(f.idrPictures < 2 || (f.shortestIdrGap >= 1 && f.shortestIdrGap <= f.longestIdrGap));
  CHECK(f.idrPictures == 0 ? f.longestIdrGap == 0 : f.longestIdrGap <= f.pictures);
  for (int id : f.spsIds) CHECK(id >= 0 && id <= 31);
  for (int id : f.ppsIds) CHECK(id >= 0 && id <= 255);
  return 0;
}
